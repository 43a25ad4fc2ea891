/*
 * Checks a WS-Discovery client from the XML it writes to the findings it reports. The first tests
 * pin the outgoing messages byte for byte, the next feed hand-built answers and metadata to the
 * parsers and address checks, and the last drive a whole client over a fake link. There an answer
 * goes in through handle, may lead to a metadata fetch or a Resolve that the link records, and
 * findings then shows what the client made of it. Sends and posts stay in memory, and tests about
 * timing set the link's clock relative to its deadline.
 */
#include "wsd.h"

#include <gtest/gtest.h>

#include <array>

#include "probe_fixtures.h"

namespace vd::discovery {
namespace {

using testing::ip4;
using testing::net;
using namespace std::chrono_literals;

// The opening that Probe and Resolve share. It stops inside the still open soap:Header, right
// after wsa:To, so each test has to add the action, the message id and the closing tags itself.
// The Get message declares fewer namespaces and has its own To, which is why its test spells out
// the envelope in full.
constexpr const char* kEnv =
    R"(<?xml version="1.0" encoding="utf-8"?><soap:Envelope xmlns:soap="http://www.w3.org/2003/05/soap-envelope" xmlns:wsa="http://schemas.xmlsoap.org/ws/2004/08/addressing" xmlns:wsd="http://schemas.xmlsoap.org/ws/2005/04/discovery" xmlns:wsdp="http://schemas.xmlsoap.org/ws/2006/02/devprof"><soap:Header><wsa:To>urn:schemas-xmlsoap-org:ws:2005:04:discovery</wsa:To>)";

// Compares whole strings, so a change in element order, namespace prefixes or white space fails
// here even if the XML still means the same.
TEST(WsdMessages, ProbeBytes) {
    std::string head = std::string(kEnv) +
                       "<wsa:Action>http://schemas.xmlsoap.org/ws/2005/04/discovery/Probe</wsa:Action>"
                       "<wsa:MessageID>urn:uuid:0f3c6a2e-1b1d-4c5e-9f00-0123456789ab</wsa:MessageID>"
                       "</soap:Header><soap:Body><wsd:Probe>";
    // An empty type list leaves out wsd:Types altogether instead of writing an empty element; the
    // next check shows the element appear once a type is given.
    EXPECT_EQ(wsdProbe("urn:uuid:0f3c6a2e-1b1d-4c5e-9f00-0123456789ab", ""),
              head + "</wsd:Probe></soap:Body></soap:Envelope>");
    EXPECT_EQ(wsdProbe("urn:uuid:0f3c6a2e-1b1d-4c5e-9f00-0123456789ab", "wsdp:Device"),
              head + "<wsd:Types>wsdp:Device</wsd:Types></wsd:Probe></soap:Body></soap:Envelope>");
    // The id is put into the XML as text, so its markup characters have to be escaped or the
    // message would no longer parse.
    EXPECT_EQ(wsdProbe("<&>", "a&b").find("<wsa:MessageID>&lt;&amp;&gt;</wsa:MessageID>") != std::string::npos, true);
}

// The device's own address goes into wsa:To here, unlike in a Probe, whose To is the fixed
// discovery URN. The arguments are device, message id and sender, and the ampersand in the last
// one shows that the sender is escaped as well.
TEST(WsdMessages, GetBytes) {
    EXPECT_EQ(
        wsdGetMsg("urn:uuid:dev-1", "urn:uuid:msg-2", "urn:uuid:me&you"),
        R"(<?xml version="1.0" encoding="utf-8"?><soap:Envelope xmlns:soap="http://www.w3.org/2003/05/soap-envelope" xmlns:wsa="http://schemas.xmlsoap.org/ws/2004/08/addressing"><soap:Header>)"
        "<wsa:To>urn:uuid:dev-1</wsa:To>"
        "<wsa:Action>http://schemas.xmlsoap.org/ws/2004/09/transfer/Get</wsa:Action>"
        "<wsa:MessageID>urn:uuid:msg-2</wsa:MessageID>"
        "<wsa:ReplyTo><wsa:Address>http://schemas.xmlsoap.org/ws/2004/08/addressing/role/anonymous</wsa:Address>"
        "</wsa:ReplyTo><wsa:From><wsa:Address>urn:uuid:me&amp;you</wsa:Address></wsa:From>"
        "</soap:Header><soap:Body/></soap:Envelope>");
}

// A Resolve names the device it looks for in the body's EndpointReference, while the header keeps
// the same To as a Probe. Swapping the two arguments would still give well-formed XML, so only the
// exact text catches it.
TEST(WsdMessages, ResolveBytes) {
    EXPECT_EQ(wsdResolve("urn:uuid:m", "urn:uuid:dev"),
              std::string(kEnv) +
                  "<wsa:Action>http://schemas.xmlsoap.org/ws/2005/04/discovery/Resolve</wsa:Action>"
                  "<wsa:MessageID>urn:uuid:m</wsa:MessageID></soap:Header><soap:Body><wsd:Resolve>"
                  "<wsa:EndpointReference><wsa:Address>urn:uuid:dev</wsa:Address></wsa:EndpointReference>"
                  "</wsd:Resolve></soap:Body></soap:Envelope>");
}

// Quotes, tabs and line ends become numeric references, so they survive attribute and line-end
// normalisation in an XML parser. What XML can't carry becomes U+FFFD, one for each bad byte: FF
// FE gives two, whereas decodeText turns a whole bad run into one.
TEST(WsdMessages, XmlEscape) {
    struct Case {
        std::string in, out;
    };
    std::array cases{
        Case{"a&b<c>d\"e'f", "a&amp;b&lt;c&gt;d&#34;e&#39;f"},
        Case{"\t\n\r", "&#x9;&#xA;&#xD;"},
        Case{"x\x01y", "x\xEF\xBF\xBDy"},
        Case{"\xFF\xFE", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        Case{"한글", "한글"},
        Case{"\xEF\xBF\xBE", "\xEF\xBF\xBD"},  // U+FFFE is no XML character
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(xmlEscape(in), out) << in;
}

// Builds one match element. The spaces around the address are there on purpose, since the tests
// expect it back trimmed. Empty xaddrs leave the XAddrs element out, which is the case that makes
// the client send a Resolve. Nothing is escaped, so arguments must already be valid XML text.
std::string probeMatch(const std::string& epr, const std::string& types, const std::string& xaddrs,
                       const char* elem = "ProbeMatch") {
    std::string m = std::string("<wsd:") + elem + "><wsa:EndpointReference><wsa:Address> " + epr +
                    " </wsa:Address></wsa:EndpointReference><wsd:Types>" + types + "</wsd:Types>";
    if (!xaddrs.empty()) m += "<wsd:XAddrs>" + xaddrs + "</wsd:XAddrs>";
    return m + "<wsd:MetadataVersion>1</wsd:MetadataVersion></wsd:" + elem + ">";
}

// Wraps match elements in a full envelope. The header carries a wsa:Address of its own, so a
// parser that took any Address it met, and not just the one inside a match, would report
// not-an-epr. The outer name has to fit the elements inside: ResolveMatches for ResolveMatch.
std::string matches(const std::string& inner, const char* outer = "ProbeMatches") {
    return R"(<?xml version="1.0" encoding="utf-8"?><soap:Envelope xmlns:soap="http://www.w3.org/2003/05/soap-envelope" xmlns:wsa="http://schemas.xmlsoap.org/ws/2004/08/addressing" xmlns:wsd="http://schemas.xmlsoap.org/ws/2005/04/discovery"><soap:Header><wsa:Address>not-an-epr</wsa:Address></soap:Header><soap:Body><wsd:)" +
           std::string(outer) + ">" + inner + "</wsd:" + outer + "></soap:Body></soap:Envelope>";
}

TEST(WsdParse, ProbeMatches) {
    auto got = parseProbeMatches(matches(
        probeMatch("urn:uuid:pc", " wsdp:Device pub:Computer ", " http://10.0.0.8:5357/uuid\n http://[fe80::1]/x "),
        "ProbeMatches"));
    // The size is asserted, not just expected, because the lines after it index into the result
    // and would read past the end of an empty vector.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].address, "urn:uuid:pc");
    EXPECT_EQ(got[0].types, "wsdp:Device pub:Computer");
    EXPECT_EQ(got[0].xaddrs, (std::vector<std::string>{"http://10.0.0.8:5357/uuid", "http://[fe80::1]/x"}));

    auto resolved =
        parseProbeMatches(matches(probeMatch("urn:uuid:r", "", "http://10.0.0.9/m", "ResolveMatch"), "ResolveMatches"));
    ASSERT_EQ(resolved.size(), 1u);
    EXPECT_EQ(resolved[0].xaddrs, std::vector<std::string>{"http://10.0.0.9/m"});

    // 100 matches go in and 64 come out. They are the first 64 in document order, so the last one
    // kept has index 63 and the id urn:uuid:63.
    std::string many;
    for (int i = 0; i < 100; ++i) many += probeMatch("urn:uuid:" + std::to_string(i), "wprt:PrintDeviceType", "");
    auto capped = parseProbeMatches(matches(many));
    ASSERT_EQ(capped.size(), 64u);
    EXPECT_EQ(capped[63].address, "urn:uuid:63");

    // Matches read before a fault are kept; deep nesting stops the reader.
    EXPECT_EQ(parseProbeMatches(matches(probeMatch("urn:uuid:a", "x", "")) + "<oops").size(), 1u);
    // The match itself is well formed but sits below 101 open elements, so an empty result can
    // only come from the depth limit.
    std::string deep = "<a>";
    for (int i = 0; i < 100; ++i) deep += "<d>";
    deep += probeMatch("urn:uuid:deep", "x", "");
    EXPECT_TRUE(parseProbeMatches(deep).empty());
    EXPECT_TRUE(parseProbeMatches("not xml at all").empty());
    // A declared character set other than UTF-8 is read as the bytes stand.
    EXPECT_EQ(parseProbeMatches(R"(<?xml version="1.0" encoding="x-unknown"?><r>)" + probeMatch("urn:uuid:e", "", "") +
                                "</r>")
                  .size(),
              1u);
}

TEST(WsdParse, KindsAndAddresses) {
    struct K {
        const char* types;
        bool c, p, s;
    };
    // The rows mix known prefixes, a made-up prefix and a full namespace URL, so a kind can't
    // depend on one fixed prefix. One device may be printer and scanner at once, and wsdp:Device
    // alone says nothing about the kind.
    std::array kinds{
        K{"wsdp:Device pub:Computer", true, false, false},
        K{"wprt:PrintDeviceType wscn:ScanDeviceType", false, true, true},
        K{"http://schemas.microsoft.com/windows/2006/08/wdp/print/PrinterServiceType", false, true, false},
        K{"x:ScannerServiceType", false, false, true},
        K{"wsdp:Device", false, false, false},
    };
    for (const auto& [types, c, p, s] : kinds) {
        WsdKinds k = wsdKinds(types);
        EXPECT_EQ(std::tuple(k.computer, k.printer, k.scanner), std::tuple(c, p, s)) << types;
    }

    // Only an address at the host that answered is taken, whatever else the match lists.
    EXPECT_EQ(pickXAddr({"http://[fe80::1]:5357/x", "http://10.0.0.9/x"}, "10.0.0.9"), "http://10.0.0.9/x");
    // Position in the list doesn't matter: the first two entries are a host name and another
    // machine's address, so the third is taken. With no entry at the answering host the result is
    // an empty string.
    EXPECT_EQ(pickXAddr({"http://printer.local/x", "http://10.0.0.5/x", "http://10.0.0.9/y"}, "10.0.0.9"),
              "http://10.0.0.9/y");
    EXPECT_EQ(pickXAddr({"urn:uuid:x", "http://printer.local/x", "http://10.0.0.5/x"}, "10.0.0.9"), "");
    EXPECT_EQ(pickXAddr({"http://172.30.0.5:9999/ssrf?secret=1"}, "10.0.0.9"), "");
    EXPECT_EQ(pickXAddr({"http://[fe80::1]/x", "http://printer.local/"}, "10.0.0.9"), "");
    EXPECT_EQ(pickXAddr({"", "urn:uuid:x"}, "10.0.0.9"), "");

    std::vector<IfaceNet> nets{net("eth0", "10.0.0.2", 24)};
    EXPECT_TRUE(wsdFetchable("http://10.0.0.9:5357/x", "10.0.0.9", nets));
    EXPECT_FALSE(wsdFetchable("http://10.0.0.10/x", "10.0.0.9", nets)) << "a bystander on the LAN";
    EXPECT_TRUE(wsdFetchable("http://172.16.0.1/x", "172.16.0.1", nets)) << "the sender itself";
    EXPECT_FALSE(wsdFetchable("https://10.0.0.9/x", "10.0.0.9", nets));
    EXPECT_FALSE(wsdFetchable("http://printer.local/x", "10.0.0.9", nets));
    EXPECT_FALSE(wsdFetchable("http://192.168.9.9/x", "10.0.0.9", nets));

    struct P {
        const char* url;
        int port;
    };
    // Without a port in the URL the scheme decides: 80 for http and 443 for https. 0 stands for no
    // usable port, which covers another scheme, a number above 65535 such as 99999, and text that
    // isn't a URL.
    std::array ports{P{"http://10.0.0.8:5357/uuid", 5357}, P{"http://10.0.0.8/", 80},
                     P{"https://10.0.0.8/", 443},          P{"ftp://10.0.0.8/", 0},
                     P{"http://10.0.0.8:99999/", 0},       P{"::bad", 0}};
    for (const auto& [url, port] : ports) EXPECT_EQ(urlPort(url), port) << url;

    using SP = std::pair<std::string, std::string>;
    // The part before the slash is the computer name, and the text after Workgroup: or Domain: is
    // the group, both trimmed. A missing or unlabelled second part, such as NotJoined, leaves the
    // group empty but keeps the name.
    EXPECT_EQ(splitWSDComputer("PC1/Workgroup:HOME"), SP("PC1", "HOME"));
    EXPECT_EQ(splitWSDComputer(" PC1 /Domain: CORP "), SP("PC1", "CORP"));
    EXPECT_EQ(splitWSDComputer("PC1"), SP("PC1", ""));
    EXPECT_EQ(splitWSDComputer("PC1/NotJoined"), SP("PC1", ""));
}

// Metadata in the shape of a Windows computer's answer. The PC's own name appears only in
// pub:Computer; the friendly name and the model describe the publication service and would be
// misleading as a device name.
constexpr const char* kWindowsMeta =
    R"(<?xml version="1.0"?><soap:Envelope xmlns:soap="http://www.w3.org/2003/05/soap-envelope" xmlns:wsdp="http://schemas.xmlsoap.org/ws/2006/02/devprof" xmlns:pub="http://schemas.microsoft.com/windows/pub/2005/07"><soap:Body><wsx:Metadata xmlns:wsx="http://schemas.xmlsoap.org/ws/2004/09/mex"><wsx:MetadataSection><wsdp:ThisModel><wsdp:Manufacturer>Microsoft Corporation</wsdp:Manufacturer><wsdp:ModelName>Microsoft Publication Service Device Host</wsdp:ModelName></wsdp:ThisModel></wsx:MetadataSection><wsx:MetadataSection><wsdp:ThisDevice><wsdp:FriendlyName>Microsoft Publication Service Device Host</wsdp:FriendlyName></wsdp:ThisDevice></wsx:MetadataSection><wsx:MetadataSection><wsdp:Relationship><wsdp:Host><pub:Computer>PC1/Workgroup:WORKGROUP</pub:Computer></wsdp:Host></wsdp:Relationship></wsx:MetadataSection></wsx:Metadata></soap:Body></soap:Envelope>)";

TEST(WsdParse, Metadata) {
    WsdMeta m = parseWSDMetadata(kWindowsMeta);
    EXPECT_EQ(m.computer, "PC1/Workgroup:WORKGROUP");
    EXPECT_EQ(m.manufacturer, "Microsoft Corporation");
    EXPECT_EQ(m.friendlyName, "Microsoft Publication Service Device Host");

    // The first FriendlyName holds only white space, so it is passed over and the second wins,
    // while the third is too late. The x: prefix is undeclared and the other elements have none,
    // so reading must go by the local name. Cleaning drops the tab and the NEL (C2 85) but keeps
    // the space between the words.
    WsdMeta p = parseWSDMetadata(
        "<m><FriendlyName>\n  </FriendlyName><x:FriendlyName>\tOffice\xC2\x85 Printer </x:FriendlyName>"
        "<FriendlyName>Second</FriendlyName><ModelName>HL-L2350DW</ModelName><Manufacturer>Brother</Manufacturer></m>");
    EXPECT_EQ(p.friendlyName, "Office Printer") << "first non-empty value, cleaned";
    EXPECT_EQ(p.modelName, "HL-L2350DW");

    std::string longName(300, 'n');
    EXPECT_EQ(parseWSDMetadata("<FriendlyName>" + longName + "</FriendlyName>").friendlyName.size(), 128u);
}

// The world of one client: a clock the test moves, sends and posts recorded, fetches run at once.
struct FakeLink : testing::FakeClockLink<WsdLink> {
    // Keeps the socket and the clock reading with the bytes, so tests can check where and when a
    // message went out as well as what it said.
    struct Sent {
        std::size_t sock;
        std::string data;
        Clock::time_point at;
    };
    std::vector<Sent> sent;
    struct Post {
        std::string url, body;
        Clock::duration timeout;
    };
    std::vector<Post> posts;
    std::map<std::string, HttpAnswer> answers;  // by URL; others fail

    void send(std::size_t sock, const std::string& data) override { sent.push_back({sock, data, t}); }
    // The request is recorded before the lookup, so a fetch that fails still shows up in posts. A
    // URL without an entry in answers gives nullopt, like a request that got no answer.
    std::optional<HttpAnswer> post(const std::string& url, const std::string& body, Clock::duration timeout) override {
        posts.push_back({url, body, timeout});
        auto it = answers.find(url);
        if (it == answers.end()) return std::nullopt;
        return it->second;
    }
};

class WsdClientTest : public ::testing::Test {
protected:
    // Must stay declared before client: members are built in declaration order, and client's
    // initializer uses link and reads its deadline.
    std::shared_ptr<FakeLink> link = std::make_shared<FakeLink>();
    WsdClient client{link, 2, link->deadline, {net("eth0", "10.0.0.2", 24)}, "urn:uuid:client"};
    // Passes a message straight to the client without calling run, so the clock stays where the
    // test put it and whatever was sent or fetched is there to check on return.
    void answer(const std::string& inner, const char* src, std::size_t sock = 0, const char* outer = "ProbeMatches") {
        client.handle(sock, matches(inner, outer), ip4(src));
    }
    // Returns a pointer into the caller's vector, so that vector must be a named variable that
    // outlives the pointer. It is null when no finding has the address.
    const Finding* findingFor(const std::vector<Finding>& fs, const std::string& ip) {
        for (const auto& f : fs)
            if (f.ip == ip) return &f;
        return nullptr;
    }
};

TEST_F(WsdClientTest, ProbesTwiceWithTheSameIds) {
    client.run();
    // 2 messages x 2 sockets x 2 rounds = 8. Entries 0 and 1 are socket 0, 2 and 3 are socket 1,
    // and 4 to 7 repeat them in the same order.
    ASSERT_EQ(link->sent.size(), 8u);  // two messages on each of two sockets, twice
    const auto& s = link->sent;
    EXPECT_EQ(s[0].sock, 0u);
    EXPECT_EQ(s[2].sock, 1u);
    EXPECT_EQ(s[0].data.find("<wsd:Types>"), std::string::npos);
    EXPECT_NE(s[1].data.find("<wsd:Types>wsdp:Device</wsd:Types>"), std::string::npos);
    auto id = [](const std::string& m) {
        // 15 is the length of the opening tag searched for, so a points at the first character of
        // the id, which then runs up to the next angle bracket.
        auto a = m.find("<wsa:MessageID>") + 15;
        return m.substr(a, m.find('<', a) - a);
    };
    EXPECT_NE(id(s[0].data), id(s[1].data));
    EXPECT_TRUE(id(s[0].data).starts_with("urn:uuid:"));
    EXPECT_EQ(s[4].at - s[0].at, kWSDRepeat);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(s[i].data, s[i + 4].data) << "the repeat reuses the bytes";
    EXPECT_EQ(link->t, link->deadline);
}

TEST_F(WsdClientTest, WindowsComputerThroughTheMetadataGet) {
    link->answers["http://10.0.0.8:5357/uuid"] = HttpAnswer{200, kWindowsMeta};
    // The same match comes in twice, as it does when a device answers both the first probes and
    // their repeat.
    answer(probeMatch("urn:uuid:pc", "wsdp:Device pub:Computer", "http://10.0.0.8:5357/uuid"), "10.0.0.8");
    answer(probeMatch("urn:uuid:pc", "wsdp:Device pub:Computer", "http://10.0.0.8:5357/uuid"), "10.0.0.8");
    ASSERT_EQ(link->posts.size(), 1u) << "one fetch per device";
    const auto& post = link->posts[0];
    EXPECT_NE(post.body.find("<wsa:To>urn:uuid:pc</wsa:To>"), std::string::npos);
    EXPECT_NE(post.body.find("<wsa:Address>urn:uuid:client</wsa:Address></wsa:From>"), std::string::npos);
    EXPECT_EQ(post.timeout, kWSDMaxFetch);
    EXPECT_TRUE(link->sent.empty()) << "no Resolve when the match has XAddrs";
    auto fs = client.findings();
    ASSERT_EQ(fs.size(), 1u);
    const Finding& f = fs[0];
    EXPECT_TRUE(f.fromReply);
    EXPECT_TRUE(f.wsdComputer);
    EXPECT_EQ(f.kinds, std::vector<std::string>{"computer"});
    ASSERT_EQ(f.services.size(), 1u);
    // The port is taken from the metadata URL, not from the type of service.
    EXPECT_EQ(f.services[0], (Service{"wsd-computer", "", 5357, {}, "http://10.0.0.8:5357/uuid"}));
    EXPECT_EQ(std::tie(f.name, f.namePrio, f.workgroup), std::make_tuple("PC1", 3, "WORKGROUP"));
    EXPECT_TRUE(f.model.empty()) << "a computer gets no model";
}

TEST_F(WsdClientTest, PrintersHttpsAndIPv6Addresses) {
    const char* brother =
        "<m><Manufacturer>Brother</Manufacturer><ModelName>HL-L2350DW</ModelName>"
        "<FriendlyName>Microsoft Publication Service</FriendlyName></m>";
    // The two good answers cover both ways to build a model: the maker is put in front of
    // HL-L2350DW, but not in front of a model name that already begins with it.
    link->answers["http://10.0.0.9/x"] = HttpAnswer{200, brother};
    link->answers["http://10.0.0.10/y"] = HttpAnswer{200,
                                                     "<m><Manufacturer>Brother</Manufacturer>"
                                                     "<ModelName>Brother MFC series</ModelName></m>"};
    // The body is valid metadata on purpose. Only the status of 500 can explain why this device
    // ends up without a model.
    link->answers["http://10.0.0.11/z"] = HttpAnswer{500, brother};
    answer(probeMatch("urn:uuid:p", "wprt:PrintDeviceType", "http://[fe80::9]/x http://10.0.0.9/x"), "10.0.0.9");
    answer(probeMatch("urn:uuid:q", "wprt:PrintDeviceType wscn:ScanDeviceType", "http://10.0.0.10/y"), "10.0.0.10");
    answer(probeMatch("urn:uuid:r", "wprt:PrintDeviceType", "http://10.0.0.11/z"), "10.0.0.11");
    // An https address isn't fetched but still counts: the finding keeps the URL and takes port
    // 443 from its scheme.
    answer(probeMatch("urn:uuid:s", "wscn:ScanDeviceType", "https://10.0.0.12/s"), "10.0.0.12");
    // A plain wsdp:Device is fetched, since its metadata might tell more, but no answer is
    // registered for it and its types name no kind, so it gives no finding. That makes four URLs
    // and four findings, though not for the same four devices.
    answer(probeMatch("urn:uuid:t", "wsdp:Device", "http://10.0.0.13/t"), "10.0.0.13");

    std::vector<std::string> urls;
    for (const auto& p : link->posts) urls.push_back(p.url);
    EXPECT_EQ(urls, (std::vector<std::string>{"http://10.0.0.9/x", "http://10.0.0.10/y", "http://10.0.0.11/z",
                                              "http://10.0.0.13/t"}))
        << "the IPv4 address is fetched, https never";
    auto fs = client.findings();
    EXPECT_EQ(fs.size(), 4u) << "a device of no known type gives nothing";
    const Finding* p = findingFor(fs, "10.0.0.9");
    ASSERT_TRUE(p);
    EXPECT_EQ(std::tie(p->model, p->modelPrio), std::make_tuple("Brother HL-L2350DW", 1));
    EXPECT_EQ(p->namePrio, 0) << "a Publication Service name is no name";
    EXPECT_FALSE(p->wsdComputer);
    const Finding* q = findingFor(fs, "10.0.0.10");
    ASSERT_TRUE(q);
    EXPECT_EQ(q->model, "Brother MFC series");
    EXPECT_EQ(q->kinds, (std::vector<std::string>{"printer", "scanner"}));
    EXPECT_EQ(q->services.size(), 2u);
    const Finding* r = findingFor(fs, "10.0.0.11");
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->model.empty()) << "a non-200 answer leaves no metadata";
    const Finding* s = findingFor(fs, "10.0.0.12");
    ASSERT_TRUE(s);
    ASSERT_EQ(s->services.size(), 1u);
    EXPECT_EQ(s->services[0], (Service{"wsd-scanner", "", 443, {}, "https://10.0.0.12/s"}));
}

TEST_F(WsdClientTest, FetchBudget) {
    // The two clock settings sit on either side of the limit. With 230 ms left the fetch gets 150
    // ms, so 80 ms are held back before the deadline; one millisecond less would leave 149 ms, and
    // no fetch is started.
    link->t = link->deadline - 229ms;
    answer(probeMatch("urn:uuid:late", "pub:Computer", "http://10.0.0.8/x"), "10.0.0.8");
    EXPECT_TRUE(link->posts.empty()) << "229 ms left leaves a budget below 150 ms";
    link->t = link->deadline - 230ms;
    answer(probeMatch("urn:uuid:ok", "pub:Computer", "http://10.0.0.9/x"), "10.0.0.9");
    ASSERT_EQ(link->posts.size(), 1u);
    EXPECT_EQ(link->posts[0].timeout, 150ms);
    ASSERT_EQ(client.findings().size(), 2u) << "both still give a finding";
}

TEST_F(WsdClientTest, ResolvesMatchesWithoutAddresses) {
    link->answers["http://10.0.0.20:5357/dev"] = HttpAnswer{200, "<m><Computer>SAMBA1/Workgroup:LAB</Computer></m>"};
    // Socket 1 hears the match first and socket 0 second, so the one Resolve has to go out on
    // socket 1. Using the other order would let a hard-coded socket 0 pass.
    answer(probeMatch("urn:uuid:dev", "wsdp:Device pub:Computer", ""), "10.0.0.20", 1);
    answer(probeMatch("urn:uuid:dev", "wsdp:Device pub:Computer", ""), "10.0.0.20", 0);
    ASSERT_EQ(link->sent.size(), 1u) << "one Resolve per device and run";
    EXPECT_EQ(link->sent[0].sock, 1u) << "on the socket that heard the match";
    EXPECT_NE(link->sent[0].data.find("/discovery/Resolve</wsa:Action>"), std::string::npos);
    EXPECT_NE(link->sent[0].data.find("<wsa:EndpointReference><wsa:Address>urn:uuid:dev</wsa:Address>"),
              std::string::npos);
    EXPECT_TRUE(link->posts.empty());

    // The answer to the Resolve brings the missing address, and only now does the metadata fetch
    // start. Name, group and port then come through as for a match that listed its address at
    // once.
    answer(probeMatch("urn:uuid:dev", "wsdp:Device pub:Computer", "http://10.0.0.20:5357/dev", "ResolveMatch"),
           "10.0.0.20", 1, "ResolveMatches");
    ASSERT_EQ(link->posts.size(), 1u);
    EXPECT_NE(link->posts[0].body.find("<wsa:To>urn:uuid:dev</wsa:To>"), std::string::npos);
    auto fs = client.findings();
    ASSERT_EQ(fs.size(), 1u);
    EXPECT_EQ(std::tie(fs[0].name, fs[0].workgroup), std::make_tuple("SAMBA1", "LAB"));
    EXPECT_EQ(fs[0].services.at(0).port, 5357);

    // Too late for a fetch: no Resolve either.
    link->t = link->deadline - 229ms;
    answer(probeMatch("urn:uuid:late", "pub:Computer", ""), "10.0.0.21");
    EXPECT_EQ(link->sent.size(), 1u);
}

TEST_F(WsdClientTest, At256DevicesLaterAddressesAreIgnored) {
    std::string one = probeMatch("urn:uuid:x", "wprt:PrintDeviceType", "https://h/x");
    // The same bytes, endpoint id included, come from 300 different senders, so it is the sender's
    // address that tells findings apart. i has the address type so that it can be added directly.
    // The count must stay above kWSDMaxDevices for the limit to show.
    for (IPv4 i = 0; i < 300; ++i) client.handle(0, matches(one), ip4("10.0.1.0") + i);
    EXPECT_EQ(client.findings().size(), kWSDMaxDevices);
}

}  // namespace
}  // namespace vd::discovery
