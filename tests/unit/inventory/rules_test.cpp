// The pure pieces of the inventory: addresses and MACs, the neighbour and route tables, page
// titles and redirects, classification, router names, the maker registry, wake packets and
// the addresses a user may open.

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "actions.h"
#include "classify.h"
#include "i18n.h"
#include "ip_address.h"
#include "neighbour_tables.h"
#include "vendor.h"
#include "webprobe.h"

using namespace vd::app;
using vd::ipLess;
using vd::discovery::LocalNet;
namespace fs = std::filesystem;

TEST(Inventory, NormMAC) {
    const std::array<std::pair<const char*, const char*>, 12> cases{{
        {"AA-BB-CC-1-2-3", "aa:bb:cc:01:02:03"},
        {"00:11:32:AB:cd:EF", "00:11:32:ab:cd:ef"},
        {"a:b:c:d:e:f", "0a:0b:0c:0d:0e:0f"},
        {"aa::bb:cc:dd:ee:ff", "aa:bb:cc:dd:ee:ff"},  // empty pieces dropped
        {"zz:zz:zz:zz:zz:zz", "zz:zz:zz:zz:zz:zz"},   // digits are not checked
        {"ff:ff:ff:ff:ff:ff", ""},
        {"00:00:00:00:00:00", ""},
        {"01:00:5e:00:00:fb", ""},
        {"33:33:00:00:00:01", ""},
        {"aa:bb:cc:dd:ee", ""},
        {"aaa:bb:cc:dd:ee:ff", ""},
        {"HW", ""},
    }};
    for (auto [in, want] : cases) EXPECT_EQ(normMAC(in), want) << in;
}

TEST(Inventory, IsPrivateMAC) {
    for (const char* m : {"02:00:00:00:00:01", "06:11:22:33:44:55", "0a:aa:aa:aa:aa:aa", "0e:00:00:00:00:00",
                          "da:a1:19:00:00:00", "FE:00:00:00:00:00"})
        EXPECT_TRUE(isPrivateMAC(m)) << m;
    for (const char* m : {"00:11:32:00:00:00", "04:00:00:00:00:00", "fc:00:00:00:00:00", "", "0", "zz:00"})
        EXPECT_FALSE(isPrivateMAC(m)) << m;
}

TEST(Inventory, InLocalNetsAndIpLess) {
    std::vector<LocalNet> nets{{"eth0", "192.168.0.10", 24, "192.168.0.255", true},
                               {"wg0", "10.8.0.2", 16, "10.8.255.255", true}};
    EXPECT_TRUE(inLocalNets("192.168.0.1", nets));
    EXPECT_TRUE(inLocalNets("10.8.3.4", nets));
    EXPECT_TRUE(inLocalNets("::ffff:192.168.0.7", nets));
    EXPECT_FALSE(inLocalNets("192.168.0.255", nets));  // broadcast
    EXPECT_FALSE(inLocalNets("192.168.0.0", nets));    // network
    EXPECT_FALSE(inLocalNets("192.168.1.1", nets));
    EXPECT_FALSE(inLocalNets("fe80::1", nets));
    EXPECT_FALSE(inLocalNets("nonsense", nets));

    EXPECT_TRUE(ipLess("192.168.0.9", "192.168.0.10"));
    EXPECT_FALSE(ipLess("192.168.0.10", "192.168.0.9"));
    // A text that is not IPv4 comes before every IPv4 address, so the order stays strict.
    EXPECT_TRUE(ipLess("9.x", "10.0.0.1"));
    EXPECT_FALSE(ipLess("10.0.0.1", "9.x"));
}

TEST(Inventory, GatewayAndNeighbourTables) {
    EXPECT_EQ(parseDefaultGateway("default via 192.168.0.1 dev wlp2s0 proto dhcp metric 600\n"), "192.168.0.1");
    EXPECT_EQ(parseDefaultGateway("default dev wg0 scope link\n"), "");
    EXPECT_EQ(parseDefaultGateway(""), "");

    auto t = parseNeighbourTable(
        "IP address       HW type     Flags       HW address            Mask     Device\n"
        "192.168.0.1      0x1         0x2         88:36:6c:aa:bb:cc     *        eth0\n"
        "192.168.0.20     0x1         0x0         00:00:00:00:00:00     *        eth0\n"
        "192.168.0.21     0x1         0x2         00:00:00:00:00:00     *        eth0\n"
        "192.168.0.30     0x1         0x2         DA-A1-19-1-2-3        *        eth0\n"
        "short line\n");
    EXPECT_EQ(t, (std::map<std::string, std::string>{{"192.168.0.1", "88:36:6c:aa:bb:cc"},
                                                     {"192.168.0.30", "da:a1:19:01:02:03"}}));

    auto a = parseArpOutput(
        "? (192.168.0.1) at 88:36:6c:aa:bb:cc [ether] on eth0\n"
        "? (192.168.0.9) at <incomplete> on eth0\n"
        "printer.lan (192.168.0.40) at 0:11:32:a:b:c [ether] on eth0\n");
    EXPECT_EQ(a, (std::map<std::string, std::string>{{"192.168.0.1", "88:36:6c:aa:bb:cc"},
                                                     {"192.168.0.40", "00:11:32:0a:0b:0c"}}));
}

TEST(Inventory, ReverseNames) {
    EXPECT_EQ(cleanReverseName("printer.lan."), "printer");
    EXPECT_EQ(cleanReverseName("nas.local"), "nas");
    EXPECT_EQ(cleanReverseName("tv.home.lan"), "tv");  // each suffix once, in order
    EXPECT_EQ(cleanReverseName("cam.localdomain"), "cam");
    EXPECT_EQ(cleanReverseName("box.example.com"), "box.example.com");
    EXPECT_EQ(cleanReverseName("192.168.0.5"), "");
    EXPECT_EQ(cleanReverseName(""), "");
}

TEST(Inventory, PageTitles) {
    // Runs of spaces, a line break and a no-break space reference fold into single spaces.
    EXPECT_EQ(readPage("<html><TITLE lang=en>  My   Router\n&nbsp;Login </TITLE>", "").title, "My Router Login");
    EXPECT_EQ(readPage("<title>A &amp; B &#8211; &#x4E2D; &lt;x&gt;</title>", "").title, "A & B – 中 <x>");
    std::string hundred(100, 'x');
    EXPECT_EQ(readPage("<title>" + hundred + "</title>", "").title, std::string(80, 'x'));
    std::string hangul;
    for (int i = 0; i < 90; ++i) hangul += "가";
    std::string cut;
    for (int i = 0; i < 80; ++i) cut += "가";
    EXPECT_EQ(readPage("<title>" + hangul + "</title>", "").title, cut);  // counted in characters
    EXPECT_EQ(readPage("<title>\x01tab\tbell\x07</title>", "").title, "tab bell");

    // EUC-KR bytes of "공유기 관리", declared only in the page itself.
    std::string euckr = "<meta charset=euc-kr><title>\xB0\xF8\xC0\xAF\xB1\xE2 \xB0\xFC\xB8\xAE</title>";
    EXPECT_EQ(readPage(euckr, "").title, "공유기 관리");
    // A UTF-8 page cut inside its last character stays UTF-8.
    std::string utf = "<title>관리 화면</title>" + std::string("\xEA\xB0", 2);
    EXPECT_EQ(decodeBody(utf), "<title>관리 화면</title>");
    // Neither UTF-8 nor EUC-KR: the bytes stay, and the title that leaves is valid UTF-8.
    EXPECT_EQ(readPage("<title>a\xFF\xFE b</title>", "").title, "a\xEF\xBF\xBD\xEF\xBF\xBD b");
}

TEST(Inventory, PageRedirects) {
    EXPECT_EQ(readPage("<meta http-equiv=\"refresh\" content=\"0; url=/cgi-bin/login.html\">", "").redirect,
              "/cgi-bin/login.html");
    EXPECT_EQ(readPage("<META HTTP-EQUIV=Refresh CONTENT='3;URL=main.htm'>", "").redirect, "main.htm");
    EXPECT_EQ(readPage("<script>window.location.href = \"/login.html\";</script>", "").redirect, "/login.html");
    EXPECT_EQ(readPage("<script>top.location='/x'</script>", "").redirect, "/x");
    EXPECT_EQ(readPage("<script>location.replace( '/webpages/index.html' )</script>", "").redirect,
              "/webpages/index.html");
    // A page with a title has no redirect.
    EXPECT_EQ(readPage("<title>Home</title><script>location='/x'</script>", "").redirect, "");

    EXPECT_EQ(sameHostTarget("http://192.168.0.1/", "/login.html"), "http://192.168.0.1/login.html");
    EXPECT_EQ(sameHostTarget("http://192.168.0.1:8080/a/b", "c.htm"), "http://192.168.0.1:8080/a/c.htm");
    EXPECT_EQ(sameHostTarget("http://192.168.0.1/", "http://192.168.0.1:80/x"), "http://192.168.0.1:80/x");
    EXPECT_EQ(sameHostTarget("http://192.168.0.1/", "http://192.168.0.2/x"), "");
    EXPECT_EQ(sameHostTarget("http://192.168.0.1/", "http://192.168.0.1:8080/x"), "");
    EXPECT_EQ(sameHostTarget("http://192.168.0.1/", "https://192.168.0.1/x"), "");
    EXPECT_EQ(sameHostTarget("http://192.168.0.1/", "javascript:void(0)"), "");
    EXPECT_EQ(sameHostTarget("http://192.168.0.1/", "//evil.example/"), "");

    EXPECT_EQ(serverText("lighttpd/1.4", ""), "lighttpd/1.4");
    EXPECT_EQ(serverText("", "Basic realm=\"NETGEAR R7000\""), "NETGEAR R7000");
    EXPECT_EQ(serverText("httpd", "Digest realm=\"IPC\", nonce=\"x\""), "httpd IPC");
}

class Classify : public ::testing::Test {
protected:
    void SetUp() override { vd::i18n::Set("ko"); }
    void TearDown() override { vd::i18n::Set("ko"); }
};

TEST_F(Classify, RuleOrder) {
    struct Case {
        const char* what;
        NetThing t;
        std::vector<std::string> kinds;
        const char* hint;
        const char* kind;
    };
    auto thing = [](std::string title, std::string model, bool gw, std::string admin, std::string mac,
                    std::vector<int> ports) {
        NetThing t;
        t.title = std::move(title);
        t.model = std::move(model);
        t.gateway = gw;
        t.adminUrl = std::move(admin);
        t.mac = std::move(mac);
        t.ports = std::move(ports);
        return t;
    };
    const std::vector<Case> cases = {
        {"storage word beats gateway", thing("", "DiskStation DS220+", true, "", "", {}), {}, "", "nas"},
        {"gateway", thing("Camera", "", true, "", "", {}), {}, "", "router"},
        {"printer kind beats words", thing("Router", "", false, "", "", {}), {"printer"}, "", "printer"},
        {"scanner kind", thing("", "", false, "", "", {}), {"scanner"}, "", "scanner"},
        {"router realm in the hint", thing("", "", false, "http://x/", "", {}), {}, "NETGEAR R7000", "router"},
        {"router beats camera", thing("Wi-Fi camera", "", false, "", "", {}), {}, "", "router"},
        {"camera", thing("IPCAM login", "", false, "http://x/", "", {5000}), {}, "", "camera"},
        {"tv", thing("", "BRAVIA KD-55", false, "", "", {}), {}, "", "tv"},
        {"admin page", thing("Welcome", "", false, "http://x/", "", {}), {}, "", "device"},
        {"private MAC", thing("", "", false, "", "da:a1:19:00:00:01", {}), {}, "", "phone"},
        {"nothing", thing("", "", false, "", "00:11:22:33:44:55", {}), {}, "", "unknown"},
        {"port 5000 only", thing("", "", false, "", "", {5000}), {}, "", "nas"},
        {"admin page and 5001", thing("Welcome", "", false, "http://x/", "", {80, 5001}), {}, "", "nas"},
        {"phone with 5000 stays phone", thing("", "", false, "", "02:00:00:00:00:01", {5000}), {}, "", "phone"},
        {"' nas' needs its space", thing("Canasta", "", false, "", "", {}), {}, "", "unknown"},
    };
    for (auto c : cases) {
        classify(c.t, c.kinds, c.hint);
        EXPECT_EQ(c.t.kind, c.kind) << c.what;
        EXPECT_EQ(c.t.label, kindLabel(c.kind, c.t.gateway)) << c.what;
    }
}

TEST_F(Classify, UPnPTypeDecidesWhereNothingBetterDid) {
    struct Case {
        const char* what;
        std::string title;
        std::vector<std::string> kinds;
        std::string admin, mac;
        std::vector<int> ports;
        std::vector<std::string> types;
        const char* kind;
    };
    const std::string igd = "urn:schemas-upnp-org:device:InternetGatewayDevice:1";
    const std::string renderer = "urn:schemas-upnp-org:device:MediaRenderer:1";
    const std::string server = "urn:schemas-upnp-org:device:MediaServer:1";
    const std::vector<Case> cases = {
        {"gateway device", "", {}, "", "", {}, {igd}, "router"},
        {"WAN device", "", {}, "", "", {}, {"urn:schemas-upnp-org:device:WANDevice:1"}, "router"},
        {"WAN connection device", "", {}, "", "", {}, {"urn:schemas-upnp-org:device:WANConnectionDevice:2"}, "router"},
        {"renderer", "", {}, "", "", {}, {renderer}, "tv"},
        {"media server", "", {}, "", "", {}, {server}, "tv"},
        {"printer", "", {}, "", "", {}, {"urn:schemas-upnp-org:device:Printer:1"}, "printer"},
        {"a bare type name, any case", "", {}, "", "", {}, {"mediarenderer"}, "tv"},
        {"a vendor's own gateway type",
         "",
         {},
         "",
         "",
         {},
         {"urn:schemas-wifialliance-org:device:InternetGatewayDevice:1"},
         "router"},
        {"first known type wins", "", {}, "", "", {}, {"urn:x:device:Basic:1", server, igd}, "tv"},
        {"unknown type: fall-backs as before", "", {}, "http://x/", "", {}, {"urn:x:device:Basic:1"}, "device"},
        {"beats an admin page", "Welcome", {}, "http://x/", "", {80}, {renderer}, "tv"},
        {"beats a private MAC", "", {}, "", "da:a1:19:00:00:01", {}, {renderer}, "tv"},
        {"beats the port-5000 rule", "", {}, "", "", {5000}, {igd}, "router"},
        {"storage word beats it", "DiskStation", {}, "", "", {5000}, {server}, "nas"},
        {"discovery's printer kind beats it", "", {"printer"}, "", "", {}, {server}, "printer"},
        {"keywords beat it", "IPCAM login", {}, "http://x/", "", {}, {igd}, "camera"},
        {"tv words beat a gateway type", "BRAVIA", {}, "", "", {}, {igd}, "tv"},
        {"types that say nothing: port 5000 as before", "", {}, "", "", {5000}, {"", "urn:x:device:Basic:1"}, "nas"},
    };
    for (const auto& c : cases) {
        NetThing t;
        t.title = c.title;
        t.adminUrl = c.admin;
        t.mac = c.mac;
        t.ports = c.ports;
        classify(t, c.kinds, "", c.types);
        EXPECT_EQ(t.kind, c.kind) << c.what;
        EXPECT_EQ(t.label, kindLabel(c.kind, false)) << c.what;
    }
    vd::i18n::Set("en");
    EXPECT_EQ(kindLabel("tv", false), "TV or media device");
}

TEST_F(Classify, LabelsAndRouterNames) {
    EXPECT_EQ(kindLabel("router", true), "공유기(인터넷 연결 장치)");
    EXPECT_EQ(kindLabel("router", false), "공유기·무선 AP");
    EXPECT_EQ(kindLabel("toaster", false), "기타 장치");

    EXPECT_EQ(routerName(""), "");
    EXPECT_EQ(routerName("ipTIME N104"), "아이피타임 공유기");
    EXPECT_EQ(routerName("TP-LINK Wireless Router WR841N"), "TP-LINK 공유기 WR841N");
    EXPECT_EQ(routerName("router"), "공유기");
    EXPECT_EQ(routerName("Routerboard"), "Routerboard");  // whole words only
    EXPECT_EQ(routerName("Archer C6"), "Archer C6");

    NetThing gw;
    gw.gateway = true;
    gw.title = "TP-LINK Wireless Router WR841N";
    classify(gw, {}, "");
    EXPECT_EQ(gw.title, "TP-LINK 공유기 WR841N");

    vd::i18n::Set("en");
    EXPECT_EQ(routerName("TP-LINK Wireless Router WR841N"), "TP-LINK Router WR841N");
    EXPECT_EQ(routerName("ipTIME A2004"), "ipTIME router");
    EXPECT_EQ(kindLabel("router", true), "Router (internet gateway)");
    EXPECT_EQ(kindLabel("phone", false), "Phone or tablet (likely)");
}

TEST(Inventory, MakerRegistry) {
    const char* csv =
        "Registry,Assignment,Organization Name,Organization Address\r\n"
        "MA-L,001132,\"Synology Incorporated\",\"3F-3, No. 106, Chang An W. Rd. Taipei  TW 103 \"\r\n"
        "MA-L,88366C,\"EFM Networks, Inc.\",\"6F, Benposra II\nYongin  KR 446-913 \"\r\n"
        "MA-L,a4c361,Apple, Inc.,1 Infinite Loop Cupertino CA US 95014\r\n"
        "MA-L,F0A731,\"Say \"\"Hi\"\" Ltd\",x\r\n"
        "MA-M,70B3D5000,Small Block Corp,x\r\n";
    auto m = parseOuiRegistry(csv);
    EXPECT_EQ(m.at("001132"), "Synology Incorporated");
    EXPECT_EQ(m.at("88366C"), "EFM Networks, Inc.");
    EXPECT_EQ(m.at("A4C361"), "Apple");  // unquoted: the comma ends the name
    EXPECT_EQ(m.at("F0A731"), "Say \"Hi\" Ltd");
    EXPECT_EQ(m.size(), 4u);

    auto dir = fs::temp_directory_path() / ("vdinv-oui-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    { std::ofstream(dir / "oui.csv") << csv; }
    VendorTable table((dir / "oui.csv").string());
    EXPECT_EQ(table.vendorOf("00:11:32:aa:bb:cc"), "Synology Incorporated");
    EXPECT_EQ(table.vendorOf("88-36-6C-01-02-03"), "EFM Networks, Inc.");
    EXPECT_EQ(table.vendorOf("00:00:01:00:00:00"), "");
    EXPECT_EQ(table.vendorOf("8a:36:6c:01:02:03"), "");  // locally administered
    EXPECT_EQ(table.vendorOf(""), "");
    EXPECT_EQ(VendorTable((dir / "missing.csv").string()).vendorOf("00:11:32:aa:bb:cc"), "");
    // Read once, at the first lookup: the table keeps its makers when the file goes.
    fs::remove(dir / "oui.csv");
    EXPECT_EQ(table.vendorOf("00:11:32:01:02:03"), "Synology Incorporated");
    fs::remove_all(dir);
}

TEST(Inventory, WakePacketAndTargets) {
    auto mac = parseHardwareAddr("aa-bb-cc-dd-ee-ff");
    ASSERT_TRUE(mac);
    std::string p = wakePacket(*mac);
    ASSERT_EQ(p.size(), 102u);
    EXPECT_EQ(p.substr(0, 6), std::string(6, '\xff'));
    for (int i = 0; i < 16; ++i) EXPECT_EQ(p.substr(6 + 6 * i, 6), "\xaa\xbb\xcc\xdd\xee\xff");

    EXPECT_TRUE(parseHardwareAddr("AA:BB:CC:DD:EE:FF"));
    EXPECT_EQ(parseHardwareAddr("aabb.ccdd.eeff"), parseHardwareAddr("aa:bb:cc:dd:ee:ff"));
    for (const char* bad : {"aa:bb:cc:dd:ee:ff:00:11", "aa:bb:cc:dd:ee", "aa:bb-cc:dd:ee:ff", "a:b:c:d:e:f",
                            "gg:bb:cc:dd:ee:ff", "", "aabbccddeeff", "aabb.ccdd.eeff.0011"})
        EXPECT_FALSE(parseHardwareAddr(bad)) << bad;

    std::vector<LocalNet> nets{{"eth0", "192.168.0.10", 24, "192.168.0.255", true},
                               {"tun0", "100.70.0.2", 32, "", true},
                               {"eth1", "203.0.113.5", 24, "203.0.113.255", false}};
    EXPECT_EQ(wakeTargets(nets), (std::vector<std::string>{"255.255.255.255", "192.168.0.255"}));
}

TEST(Inventory, OpenableAddresses) {
    const std::array<std::pair<const char*, const char*>, 8> ok{{
        {"http://192.168.0.1:8080/", "http://192.168.0.1:8080/"},
        {"HTTPS://nas.local/webman/", "https://nas.local/webman/"},
        {"http://10.0.0.5", "http://10.0.0.5"},
        {"http://172.31.255.1/x?y=1#z", "http://172.31.255.1/x?y=1#z"},
        {"http://169.254.10.1/", "http://169.254.10.1/"},
        {"http://[fd00::1]:8080/", "http://[fd00::1]:8080/"},
        {"http://[fe80::1]/", "http://[fe80::1]/"},
        {"http://admin@192.168.0.1/", "http://admin@192.168.0.1/"},
    }};
    for (auto [in, want] : ok) EXPECT_EQ(openableURL(in).value_or("refused"), want) << in;
    for (const char* bad : {"http://8.8.8.8/",
                            "file:///etc/passwd",
                            "javascript:alert(1)",
                            "ftp://192.168.0.1/",
                            "http://192.168.0.1@evil.example/",
                            "http://evil.example/#@192.168.0.1",
                            "http://evil.example\\@192.168.0.1/",
                            "http://3232235521/",
                            "http://0xC0A80001/",
                            "http://0300.0250.0.1/",
                            "http://192.168.0.1.evil.example/",
                            "http://[2001:4860::8888]/",
                            "http://[::ffff:8.8.8.8]/",
                            "http://localhost/",
                            "http://127.0.0.1:8270/api/quit",
                            "http://evil%2elocal/",
                            "http://172.32.0.1/",
                            "",
                            "http:///x",
                            "//192.168.0.1/"})
        EXPECT_FALSE(openableURL(bad)) << bad;
    EXPECT_TRUE(lanHost("printer.LOCAL"));
    EXPECT_FALSE(lanHost("local"));
    EXPECT_TRUE(lanHost("[fe80::1]"));
}
