#include "ssdp.h"

#include <gtest/gtest.h>

#include "merge.h"
#include "probe_fixtures.h"

namespace vd::discovery {
namespace {

using testing::ip4;
using testing::net;
using namespace std::chrono_literals;

std::string reply(const std::string& location, const std::string& st = "upnp:rootdevice") {
    return "HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=1800\r\nEXT:\r\nLOCATION: " + location +
           "\r\nSERVER: Linux/6.1 UPnP/1.0 Test/1.0\r\nST: " + st + "\r\nUSN: uuid:1234::" + st + "\r\n\r\n";
}

constexpr std::string_view kIGD = R"(<?xml version="1.0"?>
<root xmlns="urn:schemas-upnp-org:device-1-0">
  <specVersion><major>1</major><minor>0</minor></specVersion>
  <device>
    <deviceType>urn:schemas-upnp-org:device:InternetGatewayDevice:1</deviceType>
    <friendlyName>Home Router</friendlyName>
    <manufacturer>Netgate</manufacturer>
    <modelName>R7000</modelName>
    <deviceList>
      <device>
        <deviceType>urn:schemas-upnp-org:device:WANDevice:1</deviceType>
        <friendlyName>WAN Device</friendlyName>
        <manufacturer>Other Maker</manufacturer>
        <modelName>WAN</modelName>
      </device>
    </deviceList>
  </device>
</root>)";

TEST(SsdpSearch, AsksForEverythingWithinOneSecond) {
    EXPECT_EQ(ssdpSearch(),
              "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\nMX: 1\r\n"
              "ST: ssdp:all\r\n\r\n");
}

TEST(SsdpReply, HeadersByNameInAnyCase) {
    auto r = parseSSDPReply(reply("http://10.0.0.5:8200/rootDesc.xml"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->location, "http://10.0.0.5:8200/rootDesc.xml");
    EXPECT_EQ(r->st, "upnp:rootdevice");
    EXPECT_EQ(r->usn, "uuid:1234::upnp:rootdevice");
    EXPECT_EQ(r->server, "Linux/6.1 UPnP/1.0 Test/1.0");

    auto lower = parseSSDPReply("HTTP/1.0 200 OK\nlocation:http://10.0.0.5/d.xml\nst: x\n\nLOCATION: http://other/\n");
    ASSERT_TRUE(lower) << "bare line feeds, no space after the colon";
    EXPECT_EQ(lower->location, "http://10.0.0.5/d.xml") << "nothing after the blank line counts";

    struct Case {
        const char* what;
        std::string packet;
    };
    const Case rejected[] = {
        {"a search, not an answer", "M-SEARCH * HTTP/1.1\r\nLOCATION: http://10.0.0.5/\r\n\r\n"},
        {"an announcement", "NOTIFY * HTTP/1.1\r\nLOCATION: http://10.0.0.5/\r\nNTS: ssdp:alive\r\n\r\n"},
        {"not 200", "HTTP/1.1 404 Not Found\r\nLOCATION: http://10.0.0.5/\r\n\r\n"},
        {"2000 is not 200", "HTTP/1.1 2000 OK\r\nLOCATION: http://10.0.0.5/\r\n\r\n"},
        {"no location", "HTTP/1.1 200 OK\r\nST: upnp:rootdevice\r\n\r\n"},
        {"an empty location", "HTTP/1.1 200 OK\r\nLOCATION:   \r\n\r\n"},
        {"a location past 1024 bytes", reply("http://10.0.0.5/" + std::string(1100, 'a'))},
        {"empty", ""},
    };
    for (const auto& [what, packet] : rejected) EXPECT_FALSE(parseSSDPReply(packet)) << what;

    std::string many = "HTTP/1.1 200 OK\r\n";
    for (int i = 0; i < 100; ++i) many += "X-" + std::to_string(i) + ": y\r\n";
    EXPECT_FALSE(parseSSDPReply(many + "LOCATION: http://10.0.0.5/\r\n\r\n")) << "64 header lines at most";
}

TEST(UpnpDescription, RootDeviceFirstEmbeddedAsFallback) {
    UpnpDesc d = parseUPnPDescription(kIGD);
    EXPECT_EQ(d, (UpnpDesc{"urn:schemas-upnp-org:device:InternetGatewayDevice:1", "Home Router", "Netgate", "R7000"}));
    EXPECT_EQ(upnpModel(d), "Netgate R7000");

    // A root without a model takes the embedded device's; prefixes and odd text are handled.
    UpnpDesc e = parseUPnPDescription(
        "<u:root xmlns:u='urn:schemas-upnp-org:device-1-0'><u:device><u:deviceType>urn:x:device:MediaRenderer:1"
        "</u:deviceType><u:friendlyName>\t Living &amp; Room TV\n</u:friendlyName><u:deviceList><u:device>"
        "<u:modelName>Bravia KD-55</u:modelName></u:device></u:deviceList></u:device></u:root>");
    EXPECT_EQ(e, (UpnpDesc{"urn:x:device:MediaRenderer:1", "Living & Room TV", "", "Bravia KD-55"}));
    EXPECT_EQ(upnpModel(e), "Bravia KD-55");
    EXPECT_EQ(upnpModel({"", "", "Sony", "Sony Bravia"}), "Sony Bravia") << "the maker is not said twice";

    for (auto [raw, want] : std::array<std::pair<const char*, const char*>, 6>{{
             {"[LG] webOS TV 43UN7300", "LG webOS TV 43UN7300"},
             {" [Samsung]  ", "Samsung"},
             {"Living room [TV]", "Living room [TV]"},
             {"[] Box", "[] Box"},
             {"[unclosed TV", "[unclosed TV"},
             {"[[x]] y", "[[x]] y"},
         }})
        EXPECT_EQ(upnpFriendlyName(raw), want) << raw;

    // Not a description, broken, cut off, or nested past the limit: what was read before stays.
    EXPECT_EQ(parseUPnPDescription("not xml"), UpnpDesc{});
    std::string cut(kIGD.substr(0, kIGD.find("<modelName>R7000")));
    EXPECT_EQ(parseUPnPDescription(cut),
              (UpnpDesc{"urn:schemas-upnp-org:device:InternetGatewayDevice:1", "Home Router", "Netgate", ""}));
    std::string deep = "<root><device>";
    for (int i = 0; i < 100; ++i) deep += "<a>";
    EXPECT_EQ(parseUPnPDescription(deep + "<friendlyName>x</friendlyName>"), UpnpDesc{});
    std::string longName(300, 'n');
    EXPECT_EQ(parseUPnPDescription("<root><device><friendlyName>" + longName + "</friendlyName></device></root>")
                  .friendlyName.size(),
              128u);
}

TEST(UpnpFetchable, OnlyPlainHttpFromTheAnsweringAddress) {
    IPv4 src = ip4("10.0.0.5");
    EXPECT_TRUE(upnpFetchable("http://10.0.0.5:8200/rootDesc.xml", src));
    EXPECT_TRUE(upnpFetchable("http://10.0.0.5/d.xml", src));
    EXPECT_FALSE(upnpFetchable("http://10.0.0.6:8200/rootDesc.xml", src)) << "another host";
    EXPECT_FALSE(upnpFetchable("https://10.0.0.5/d.xml", src));
    EXPECT_FALSE(upnpFetchable("http://router.lan/d.xml", src));
    EXPECT_FALSE(upnpFetchable("http://10.0.0.5:99999/d.xml", src));
    EXPECT_FALSE(upnpFetchable("ftp://10.0.0.5/d.xml", src));
    EXPECT_FALSE(upnpFetchable("", src));
}

struct FakeLink : testing::FakeClockLink<SsdpLink> {
    std::vector<std::pair<std::size_t, Clock::time_point>> sent;
    std::vector<std::pair<std::string, Clock::duration>> gets;
    std::map<std::string, HttpAnswer> answers;  // by URL; others fail
    void send(std::size_t sock, const std::string& data) override {
        EXPECT_EQ(data, ssdpSearch());
        sent.emplace_back(sock, t);
    }
    std::optional<HttpAnswer> get(const std::string& url, Clock::duration timeout) override {
        gets.emplace_back(url, timeout);
        auto it = answers.find(url);
        if (it == answers.end()) return std::nullopt;
        return it->second;
    }
};

TEST(SsdpClient, SearchesTwiceOnEverySocket) {
    auto link = std::make_shared<FakeLink>();
    SsdpClient client(link, 2, link->deadline);
    client.run();
    ASSERT_EQ(link->sent.size(), 4u);
    EXPECT_EQ(link->sent[2].second - link->sent[0].second, 600ms);
    EXPECT_EQ(link->sent[3].first, 1u);
}

TEST(SsdpClient, EachDescriptionFetchedOnceAndTurnedIntoOneFinding) {
    auto link = std::make_shared<FakeLink>();
    SsdpClient client(link, 1, link->deadline);
    const std::string loc = "http://10.0.0.1:5000/igd.xml";
    link->answers[loc] = HttpAnswer{200, std::string(kIGD)};
    link->answers["http://10.0.0.1:5000/other.xml"] = HttpAnswer{404, std::string(kIGD)};
    for (const char* st : {"upnp:rootdevice", "urn:schemas-upnp-org:device:InternetGatewayDevice:1", "uuid:1"})
        client.handle(0, reply(loc, st), ip4("10.0.0.1"));
    client.handle(0, reply("http://10.0.0.1:5000/other.xml"), ip4("10.0.0.1"));
    client.handle(0, reply("http://10.0.0.66/evil.xml"), ip4("10.0.0.1"));    // another host: ignored
    client.handle(0, reply("http://10.0.0.9:80/none.xml"), ip4("10.0.0.9"));  // fetch fails
    client.handle(0, "HTTP/1.1 200 OK\r\n\r\n", ip4("10.0.0.10"));            // no location: nothing
    ASSERT_EQ(link->gets.size(), 3u) << "one fetch per description address";
    EXPECT_EQ(link->gets[0].second, kSSDPMaxFetch);

    auto fs = client.findings();
    ASSERT_EQ(fs.size(), 2u);
    const Finding& r = fs[0];
    EXPECT_EQ(r.ip, "10.0.0.1");
    EXPECT_TRUE(r.fromReply);
    EXPECT_TRUE(r.kinds.empty());
    EXPECT_EQ(r.name, "Home Router");
    EXPECT_EQ(r.namePrio, 1);
    EXPECT_EQ(r.model, "Netgate R7000");
    EXPECT_EQ(r.modelPrio, 1);
    ASSERT_EQ(r.services.size(), 2u);
    EXPECT_EQ(r.services[0].type, "upnp");
    EXPECT_EQ(r.services[0].name, "Home Router");
    EXPECT_EQ(r.services[0].port, 5000);
    EXPECT_EQ(r.services[0].url, loc);
    EXPECT_EQ(r.services[0].txt,
              (std::map<std::string, std::string>{{"devicetype", "urn:schemas-upnp-org:device:InternetGatewayDevice:1"},
                                                  {"friendlyname", "Home Router"},
                                                  {"manufacturer", "Netgate"},
                                                  {"modelname", "R7000"}}));
    EXPECT_TRUE(r.services[1].txt.empty()) << "a 404 description gives an address only";
    EXPECT_EQ(fs[1].ip, "10.0.0.9");
    EXPECT_EQ(fs[1].namePrio, 0);
    EXPECT_EQ(fs[1].services.size(), 1u);
}

TEST(SsdpClient, BoundedPerDeviceAndByTheBudget) {
    auto link = std::make_shared<FakeLink>();
    SsdpClient client(link, 1, link->deadline);
    for (int i = 0; i < 10; ++i)
        client.handle(0, reply("http://10.0.0.1/d" + std::to_string(i) + ".xml"), ip4("10.0.0.1"));
    EXPECT_EQ(link->gets.size(), kSSDPMaxLocations);
    link->t = link->deadline - 229ms;  // less than 80 + 150 ms left
    client.handle(0, reply("http://10.0.0.2/d.xml"), ip4("10.0.0.2"));
    EXPECT_EQ(link->gets.size(), kSSDPMaxLocations) << "too late to fetch";
    link->t = link->deadline - 500ms;
    client.handle(0, reply("http://10.0.0.3/d.xml"), ip4("10.0.0.3"));
    ASSERT_EQ(link->gets.size(), kSSDPMaxLocations + 1);
    EXPECT_EQ(link->gets.back().second, 420ms) << "the time left less the margin";
    auto fs = client.findings();
    ASSERT_EQ(fs.size(), 3u);
    EXPECT_EQ(fs[0].services.size(), kSSDPMaxLocations);
    EXPECT_EQ(fs[1].services.size(), 1u) << "an address heard too late is still listed";

    SsdpClient many(link, 1, link->deadline);
    for (IPv4 i = 0; i < 300; ++i)
        many.handle(0, reply("http://" + ipv4Text(0x0A010000 + i) + "/d.xml"), 0x0A010000 + i);
    EXPECT_EQ(many.findings().size(), kSSDPMaxDevices);
}

TEST(SsdpMerge, LowPriorityNameAndModelAndAServiceOfItsOwn) {
    std::vector<IfaceNet> nets = {net("eth0", "10.0.0.2", 24)};
    Finding upnp{.ip = "10.0.0.8",
                 .fromReply = true,
                 .name = "DESKTOP: user:",
                 .namePrio = 1,
                 .model = "Microsoft Windows Media Player",
                 .modelPrio = 1,
                 .services = {Service{"upnp", "DESKTOP: user:", 2869, {}, "http://10.0.0.8:2869/upnphost"}}};
    Finding scan{.ip = "10.0.0.8",
                 .hostname = "DESKTOP",
                 .hostPrio = 1,
                 .name = "DESKTOP",
                 .namePrio = 2,
                 .workgroup = "WORKGROUP",
                 .ports = {445},
                 .netbios = true};
    Finding tv{.ip = "10.0.0.30",
               .fromReply = true,
               .name = "Living Room TV",
               .namePrio = 1,
               .model = "Sony Bravia",
               .modelPrio = 1,
               .services = {Service{"upnp", "Living Room TV", 52323, {}, "http://10.0.0.30:52323/dmr.xml"}}};
    auto devs = mergeFindingsOpt({upnp, scan, tv}, nets, true);
    ASSERT_EQ(devs.size(), 2u);
    EXPECT_EQ(devs[0].name, "DESKTOP") << "NetBIOS outranks a UPnP name";
    EXPECT_EQ(devs[0].os, "windows");
    EXPECT_EQ(devs[0].model, "Microsoft Windows Media Player");
    ASSERT_EQ(devs[0].services.size(), 2u);
    EXPECT_EQ(devs[0].services[0].type, "smb");
    EXPECT_EQ(devs[0].services[1].type, "upnp") << "after every known type";
    EXPECT_EQ(devs[1].name, "Living Room TV");
    EXPECT_TRUE(devs[1].kinds.empty());
    EXPECT_EQ(devs[1].model, "Sony Bravia");
    EXPECT_TRUE(mergeFindingsOpt({tv}, nets, false).empty()) << "a device of no kind needs keepUnknown";
}

}  // namespace
}  // namespace vd::discovery
