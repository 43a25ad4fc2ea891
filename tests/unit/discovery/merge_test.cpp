/*
 * Feeds hand-written findings, the separate statements that different discovery sources make about
 * an address, through mergeFindingsOpt and checks the device list that comes out. The main test is
 * a table: each row's findings are merged against the two networks in kNets, the resulting devices
 * are flattened to text by describe, and the texts are compared with the expected ones. Since
 * whole lists are compared, a row pins down the order and number of devices as well as their
 * fields. Two smaller tests cover the cap on the list length, the sort rank of a device and the
 * result when there are no local networks.
 */
#include "merge.h"

#include <gtest/gtest.h>

#include <vector>

namespace vd::discovery {
namespace {

IfaceNet lan(const char* ip, int prefix) {
    IfaceNet n;
    // Text that doesn't parse turns into address 0 instead of stopping the test, so pass
    // well-formed addresses here.
    n.ip = parseIPv4(ip).value_or(0);
    // The prefix must be from 1 to 32: 0 would shift a 32-bit value by 32 places, which C++ leaves
    // undefined.
    n.mask = ~0u << (32 - prefix);
    n.network = n.ip & n.mask;
    // Setting the bits outside the mask gives the broadcast address, the highest one in the
    // network.
    n.net = LocalNet{"eth0", ip, prefix, ipv4Text(n.ip | ~n.mask), isPrivateOrShared4(n.ip)};
    return n;
}

// This computer: 10.0.0.2 (the primary address, first) and 192.168.1.2.
const std::vector<IfaceNet> kNets{lan("10.0.0.2", 24), lan("192.168.1.2", 24)};

// One line per device, so a failing case shows every field at once.
std::string describe(const Device& d) {
    // The expected strings in the table repeat this layout character by character, so a change to
    // a label, separator or space here means changing them too.
    std::string s =
        d.ip + " name=" + d.name + " host=" + d.hostname + " wg=" + d.workgroup + " model=" + d.model + " kinds=";
    for (const auto& k : d.kinds) s += k + ",";
    s += " os=" + d.os + (d.self ? " self" : "") + " svcs=";
    for (const auto& v : d.services) s += v.type + ":" + std::to_string(v.port) + ":" + v.url + " ";
    // Each service leaves a space behind it, but a device without services ends in "svcs=". Adding
    // the space only then makes both forms continue with exactly one space before "ports=".
    if (s.back() != ' ') s += ' ';
    s += "ports=";
    for (int p : d.openPorts) s += std::to_string(p) + ",";
    return s;
}

Service svc(const char* type, int port, std::map<std::string, std::string> txt = {}, const char* url = "") {
    return Service{.type = type, .name = "", .port = port, .txt = std::move(txt), .url = url};
}

// The scan's statement about a Windows PC: SMB ports open and a NetBIOS answer.
Finding windowsScan(const char* ip, const char* name) {
    // Members not named in the initializer keep their defaults, so fromReply stays unset here.
    // Ports are given as 445, 139 on purpose out of order: the expected text has them ascending.
    return Finding{.ip = ip,
                   .hostname = name,
                   .hostPrio = 1,
                   .name = name,
                   .namePrio = 2,
                   .workgroup = "WORKGROUP",
                   .ports = {445, 139},
                   .netbios = true};
}

// One row of the table: what goes in, and the devices that must come out.
struct Case {
    // Printed when the row fails, to tell which one it was.
    const char* what;
    // The order matters: between equal priorities the finding that comes first wins.
    std::vector<Finding> findings;
    // With false, a device for which no kind could be worked out is left out of the result; with
    // true it is kept with an empty kinds list.
    bool keepUnknown;
    // One describe text per device in result order. An empty list means that nothing may be
    // listed.
    std::vector<std::string> want;
};

// The findings declared first are shared by several rows or too long to read well inline. They are
// const and each row copies them, so rows can't affect one another.
TEST(Merge, Table) {
    // Joined with windowsScan for the same address, this wins the name with priority 5 against 2
    // and the host name with 2 against 1, while the workgroup still comes from the scan. Its
    // mdnsSMB flag keeps os empty, although port 445 plus a NetBIOS answer would otherwise give
    // windows.
    const Finding mdnsSmb{.ip = "10.0.0.8",
                          .fromReply = true,
                          .hostname = "server.local",
                          .hostPrio = 2,
                          .name = "Office Server",
                          .namePrio = 5,
                          .kinds = {"computer"},
                          .services = {svc("smb", 445)},
                          .mdnsSMB = true};
    const Finding ippPrinter{.ip = "10.0.0.20",
                             .fromReply = true,
                             .name = "Laser",
                             .namePrio = 4,
                             .model = "HP 1",
                             .modelPrio = 2,
                             .kinds = {"printer"},
                             .services = {svc("ipp", 631, {{"rp", "ipp/print"}})}};
    // Brings its own URL, which has to survive the merge. Its printer kind is what stops an open
    // port 445 from turning the device into a computer with an smb service.
    const Finding wsdPrinter{.ip = "10.0.0.30",
                             .fromReply = true,
                             .name = "Brother",
                             .namePrio = 3,
                             .model = "Brother HL",
                             .modelPrio = 1,
                             .kinds = {"printer"},
                             .services = {svc("wsd-printer", 80, {}, "http://10.0.0.30:80/wsd")}};
    // Name priority 6 is the highest used in this table, so this name wins wherever the finding is
    // merged. The kinds are given as vandrel, computer and expected back as computer, vandrel.
    const Finding beacon{.ip = "10.0.0.50",
                         .fromReply = true,
                         .name = "Office PC",
                         .namePrio = 6,
                         .os = "windows",
                         .osPrio = 3,
                         .kinds = {"vandrel", "computer"},
                         .services = {svc("vandrel", 8270)}};
    // Has the same name priority as the printer above but another kind, which places it after the
    // printers and before devices without a kind.
    const Finding scanner{.ip = "10.0.0.60",
                          .fromReply = true,
                          .name = "Scan",
                          .namePrio = 4,
                          .kinds = {"scanner"},
                          .services = {svc("escl", 80)}};
    const Case cases[] = {
        {"Windows PC seen only by the scan and NetBIOS",
         {windowsScan("10.0.0.8", "PC1")},
         false,
         {"10.0.0.8 name=PC1 host=PC1 wg=WORKGROUP model= kinds=computer, os=windows svcs=smb:445:smb://10.0.0.8/ "
          "ports=139,445,"}},
        {"the same PC announcing SMB over mDNS is a Samba server, named by its instance",
         {mdnsSmb, windowsScan("10.0.0.8", "PC1")},
         false,
         {"10.0.0.8 name=Office Server host=server.local wg=WORKGROUP model= kinds=computer, os= "
          "svcs=smb:445:smb://10.0.0.8/ ports=139,445,"}},
        {"printer with ipp announced and 631, 9100 open",
         {ippPrinter, Finding{.ip = "10.0.0.20", .ports = {631, 9100}}},
         false,
         {"10.0.0.20 name=Laser host= wg= model=HP 1 kinds=printer, os= svcs=ipp:631:ipp://10.0.0.20:631/ipp/print "
          "raw:9100:socket://10.0.0.20:9100 ports=631,9100,"}},
        {"port 445 on a WS-Discovery printer: no computer, no smb; 631 gives ipp",
         {wsdPrinter, Finding{.ip = "10.0.0.30", .ports = {445, 631}}},
         false,
         {"10.0.0.30 name=Brother host= wg= model=Brother HL kinds=printer, os= "
          "svcs=ipp:631:ipp://10.0.0.30:631/ipp/print wsd-printer:80:http://10.0.0.30:80/wsd ports=445,631,"}},
        {"only port 80 open: dropped", {Finding{.ip = "10.0.0.40", .ports = {80}}}, false, {}},
        {"only port 80 open, keepUnknown: kept without kinds, named by its address",
         {Finding{.ip = "10.0.0.40", .ports = {80}}},
         true,
         {"10.0.0.40 name=10.0.0.40 host= wg= model= kinds= os= svcs= ports=80,"}},
        {"a Mac's two local addresses end in one device under the lower one",
         {Finding{.ip = "192.168.1.6",
                  .aliases = {"192.168.1.5", "", "192.168.1.6"},
                  .fromReply = true,
                  .name = "Studio",
                  .namePrio = 5,
                  .kinds = {"computer"},
                  .services = {svc("smb", 445)},
                  .mdnsSMB = true},
          Finding{.ip = "192.168.1.5",
                  .fromReply = true,
                  .name = "Studio",
                  .namePrio = 5,
                  .os = "macos",
                  .osPrio = 2,
                  .kinds = {"computer"}}},
         false,
         {"192.168.1.5 name=Studio host= wg= model= kinds=computer, os=macos svcs=smb:445:smb://192.168.1.5/ "
          "ports="}},
        {"an own address and 127.0.0.1 land on the primary address, marked self",
         {Finding{.ip = "192.168.1.2",
                  .fromReply = true,
                  .hostname = "me.local",
                  .hostPrio = 2,
                  .name = "me",
                  .namePrio = 1},
          Finding{.ip = "127.0.0.1",
                  .fromReply = true,
                  .name = "My PC",
                  .namePrio = 6,
                  .os = "linux",
                  .osPrio = 3,
                  .kinds = {"vandrel", "computer"},
                  .services = {svc("vandrel", 8270)}}},
         false,
         {"10.0.0.2 name=My PC host=me.local wg= model= kinds=computer,vandrel, os=linux self "
          "svcs=vandrel:8270:http://10.0.0.2:8270/ ports="}},
        {"a LAN host listing this computer's address as its own merges nothing into it",
         {Finding{.ip = "10.0.0.26",
                  .aliases = {"10.0.0.2"},
                  .fromReply = true,
                  .name = "Hider",
                  .namePrio = 5,
                  .kinds = {"computer"}},
          Finding{.ip = "10.0.0.2", .ports = {80}}},
         false,
         {"10.0.0.2 name=10.0.0.2 host= wg= model= kinds=computer, os= self svcs= ports=80,",
          "10.0.0.26 name=Hider host= wg= model= kinds=computer, os= svcs= ports="}},
        {"this computer with nothing said about it still counts as a computer",
         {Finding{.ip = "10.0.0.2", .ports = {80}}},
         false,
         {"10.0.0.2 name=10.0.0.2 host= wg= model= kinds=computer, os= self svcs= ports=80,"}},
        {"a beacon name (6) beats an mDNS SMB instance name (5)",
         {beacon, Finding{.ip = "10.0.0.50",
                          .fromReply = true,
                          .name = "OFFICE",
                          .namePrio = 5,
                          .kinds = {"computer"},
                          .services = {svc("smb", 445)},
                          .mdnsSMB = true}},
         false,
         {"10.0.0.50 name=Office PC host= wg= model= kinds=computer,vandrel, os=windows "
          "svcs=vandrel:8270:http://10.0.0.50:8270/ smb:445:smb://10.0.0.50/ ports="}},
        {"services are ordered by type; repeats of type, port and URL collapse",
         {Finding{.ip = "10.0.0.9",
                  .fromReply = true,
                  .kinds = {"computer"},
                  .services = {svc("http", 80), svc("ipp", 631), svc("smb", 445), svc("x-other", 1),
                               svc("wsd-printer", 80, {}, "http://10.0.0.9/w"), svc("http", 8080)}},
          Finding{.ip = "10.0.0.9", .services = {svc("wsd-printer", 80, {}, "http://10.0.0.9/w"), svc("ipp", 443)}}},
         false,
         {"10.0.0.9 name=10.0.0.9 host= wg= model= kinds=computer, os= svcs=smb:445:smb://10.0.0.9/ "
          "ipp:443:ipp://10.0.0.9:443/ipp/print ipp:631:ipp://10.0.0.9:631/ipp/print "
          "wsd-printer:80:http://10.0.0.9/w http:80:http://10.0.0.9/ http:8080:http://10.0.0.9:8080/ x-other:1: "
          "ports="}},
        {"equal priorities: the first absorbed wins; the first workgroup stays",
         {Finding{.ip = "10.0.0.10", .name = "First", .namePrio = 2, .workgroup = "", .ports = {139}},
          Finding{.ip = "10.0.0.10", .name = "Second", .namePrio = 2, .workgroup = "HOME"},
          Finding{.ip = "10.0.0.10", .name = "Third", .namePrio = 0, .workgroup = "OTHER"}},
         false,
         {"10.0.0.10 name=First host= wg=HOME model= kinds=computer, os= svcs=smb:139:smb://10.0.0.10/ ports=139,"}},
        {"a WS-Discovery computer is windows; NetBIOS without 445 is not",
         {Finding{.ip = "10.0.0.11",
                  .fromReply = true,
                  .name = "WIN",
                  .namePrio = 3,
                  .kinds = {"computer"},
                  .services = {svc("wsd-computer", 5357, {}, "http://10.0.0.11:5357/x")},
                  .wsdComputer = true},
          Finding{.ip = "10.0.0.12", .ports = {139}, .netbios = true}},
         false,
         {"10.0.0.11 name=WIN host= wg= model= kinds=computer, os=windows "
          "svcs=wsd-computer:5357:http://10.0.0.11:5357/x ports=",
          "10.0.0.12 name=10.0.0.12 host= wg= model= kinds=computer, os= svcs=smb:139:smb://10.0.0.12/ ports=139,"}},
        {"outside every local network: dropped, also when the device itself answered; bad addresses dropped",
         {Finding{.ip = "172.16.5.5", .ports = {445}},
          Finding{.ip = "172.16.5.6", .fromReply = true, .name = "Far", .namePrio = 5, .kinds = {"printer"}},
          Finding{.ip = "0.0.0.0", .kinds = {"computer"}}, Finding{.ip = "224.0.0.251", .kinds = {"computer"}},
          Finding{.ip = "nonsense", .kinds = {"computer"}}},
         false,
         {}},
        {"host name without a name: trailing dot and .local removed",
         {Finding{
             .ip = "10.0.0.13", .fromReply = true, .hostname = "nas.local.", .hostPrio = 2, .kinds = {"computer"}}},
         false,
         {"10.0.0.13 name=nas host=nas.local. wg= model= kinds=computer, os= svcs= ports="}},
        {"result order: self, peer, Windows PC, printers by address, scanner, unknown",
         {Finding{.ip = "10.0.0.99", .fromReply = true, .name = "Thing", .namePrio = 1}, scanner,
          Finding{.ip = "10.0.0.20", .fromReply = true, .kinds = {"printer"}},
          Finding{.ip = "10.0.0.3", .fromReply = true, .kinds = {"printer"}}, windowsScan("10.0.0.8", "PC1"), beacon,
          Finding{.ip = "10.0.0.2", .fromReply = true}},
         true,
         {"10.0.0.2 name=10.0.0.2 host= wg= model= kinds=computer, os= self svcs= ports=",
          "10.0.0.50 name=Office PC host= wg= model= kinds=computer,vandrel, os=windows "
          "svcs=vandrel:8270:http://10.0.0.50:8270/ ports=",
          "10.0.0.8 name=PC1 host=PC1 wg=WORKGROUP model= kinds=computer, os=windows svcs=smb:445:smb://10.0.0.8/ "
          "ports=139,445,",
          "10.0.0.3 name=10.0.0.3 host= wg= model= kinds=printer, os= svcs= ports=",
          "10.0.0.20 name=10.0.0.20 host= wg= model= kinds=printer, os= svcs= ports=",
          "10.0.0.60 name=Scan host= wg= model= kinds=scanner, os= svcs=escl:80:http://10.0.0.60:80/eSCL ports=",
          "10.0.0.99 name=Thing host= wg= model= kinds= os= svcs= ports="}},
    };
    for (const auto& [what, findings, keepUnknown, want] : cases) {
        std::vector<std::string> got;
        for (const auto& d : mergeFindingsOpt(findings, kNets, keepUnknown)) got.push_back(describe(d));
        // EXPECT rather than ASSERT lets the remaining rows run after a failure, so one run shows
        // every row that broke.
        EXPECT_EQ(got, want) << what;
    }
}

// Merges 50 more devices than the limit allows. They share one kind and therefore one rank, which
// leaves the address to decide who stays.
TEST(Merge, TheListIsCapped) {
    std::vector<Finding> many;
    for (IPv4 i = 1; i <= kMaxMergedDevices + 50; ++i)
        many.push_back(Finding{.ip = ipv4Text(0x0A000000 + (i << 4)), .kinds = {"computer"}});
    auto devs = mergeFindingsOpt(many, {lan("10.0.0.1", 8)}, false);
    // Has to be an ASSERT, since front and back below are undefined on an empty list.
    ASSERT_EQ(devs.size(), kMaxMergedDevices);
    EXPECT_EQ(devs.front().ip, "10.0.0.16");  // the first by address are kept
    // The loop starts at 1, so the last device kept is the one whose number equals the limit; the
    // 50 above it are cut.
    EXPECT_EQ(devs.back().ip, ipv4Text(0x0A000000 + (IPv4(kMaxMergedDevices) << 4)));
}

TEST(Merge, RankAndNoNetworks) {
    // Carries a printer kind as well, to show that being this computer outweighs the kind.
    Device self{.ip = "10.0.0.1", .kinds = {"printer"}, .self = true};
    Device peer{.ip = "10.0.0.2", .kinds = {"computer", "vandrel"}};
    Device none{.ip = "10.0.0.3"};
    EXPECT_EQ(deviceRank(self), 0);
    // The peer is a computer too, and the better rank of the vandrel kind has to win.
    EXPECT_EQ(deviceRank(peer), 1);
    // A device without kinds sorts last.
    EXPECT_EQ(deviceRank(none), 5);
    // Without networks there is no primary and nothing local: nothing is listed.
    auto devs = mergeFindingsOpt({Finding{.ip = "127.0.0.1", .fromReply = true, .kinds = {"computer"}},
                                  Finding{.ip = "8.8.4.4", .fromReply = true, .kinds = {"computer"}}},
                                 {}, false);
    // Both findings are replies with a kind, so it is the absence of networks that drops them and
    // not keepUnknown being false.
    EXPECT_TRUE(devs.empty());
}

}  // namespace
}  // namespace vd::discovery
