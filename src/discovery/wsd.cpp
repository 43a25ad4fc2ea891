/*
 * Finds WS-Discovery devices and reports what kind of device each one is, with its name and model.
 * WsdClient::run multicasts two Probes, and handle merges the matches that come back into one
 * record per answering address. From there it either spawns fetch for the device's metadata or
 * sends a Resolve, whose answer passes through handle again. fetch posts a Get and stores the
 * parsed reply, and findings reads the records. These steps share devs_, guarded by mu_, while the
 * message builders and parsers keep no state.
 */
#include "wsd.h"

#include "random_ids.h"
#include "text.h"
#include "textutil.h"
#include "unicode.h"
#include "url_parts.h"
#include "xml.h"

namespace vd::discovery {

namespace {

constexpr std::string_view kNsSoap = "http://www.w3.org/2003/05/soap-envelope";
constexpr std::string_view kNsAddressing = "http://schemas.xmlsoap.org/ws/2004/08/addressing";
constexpr std::string_view kNsDiscovery = "http://schemas.xmlsoap.org/ws/2005/04/discovery";
constexpr std::string_view kNsDevProf = "http://schemas.xmlsoap.org/ws/2006/02/devprof";
constexpr std::string_view kActionGet = "http://schemas.xmlsoap.org/ws/2004/09/transfer/Get";
constexpr std::string_view kDiscoveryTo = "urn:schemas-xmlsoap-org:ws:2005:04:discovery";
// The wsdp prefix works only because envelope(true) declares it, so the two must change together.
constexpr std::string_view kProbeTypes = "wsdp:Device";
constexpr const char* kUserAgent = "vandrel-wsd";
constexpr const char* kContentType = "Content-Type: application/soap+xml; charset=utf-8";
constexpr std::size_t kMaxDepth = 64;
constexpr std::size_t kMaxMatches = 64;
constexpr std::size_t kMatchTextLimit = 8192;
constexpr std::size_t kMetaTextLimit = 4096;
constexpr int kMetaValueLimit = 128;

std::string cat(std::initializer_list<std::string_view> parts) {
    std::string s;
    for (auto p : parts) s += p;
    return s;
}

// The start of a message: declaration and envelope with the given namespaces.
std::string envelope(bool discovery) {
    std::string s = cat({R"(<?xml version="1.0" encoding="utf-8"?><soap:Envelope xmlns:soap=")", kNsSoap,
                         R"(" xmlns:wsa=")", kNsAddressing, "\""});
    // The Get message uses neither of these prefixes, so it leaves them out.
    if (discovery) s += cat({R"( xmlns:wsd=")", kNsDiscovery, R"(" xmlns:wsdp=")", kNsDevProf, "\""});
    // The header stays open: callers add their fields and close it themselves.
    return s + "><soap:Header>";
}

// The action is a bare word joined to the discovery namespace, so "Probe" ends up as the namespace
// followed by "/Probe". The result stops just inside the open body.
std::string discoveryHeader(std::string_view action, std::string_view messageID) {
    return cat({envelope(true), "<wsa:To>", kDiscoveryTo, "</wsa:To><wsa:Action>", kNsDiscovery, "/", action,
                "</wsa:Action><wsa:MessageID>", xmlEscape(messageID), "</wsa:MessageID></soap:Header><soap:Body>"});
}

}  // namespace

std::string xmlEscape(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        switch (c) {
            case '&':
                out += "&amp;";
                ++i;
                continue;
            case '<':
                out += "&lt;";
                ++i;
                continue;
            case '>':
                out += "&gt;";
                ++i;
                continue;
            case '"':
                out += "&#34;";
                ++i;
                continue;
            case '\'':
                out += "&#39;";
                ++i;
                continue;
            // Tab, line feed and carriage return are written as references because an XML parser
            // would otherwise alter them: a raw carriage return is read as a line feed, and in
            // attributes all three turn into spaces.
            case '\t':
                out += "&#x9;";
                ++i;
                continue;
            case '\n':
                out += "&#xA;";
                ++i;
                continue;
            case '\r':
                out += "&#xD;";
                ++i;
                continue;
            default:
                break;
        }
        // Decode one UTF-8 sequence; a byte that starts no valid one is replaced on its own.
        std::size_t len = 1;
        auto decoded = decodeUTF8(s, i, len);
        bool ok = decoded.has_value();
        char32_t cp = decoded.value_or(0);
        // Valid UTF-8 is not enough, since XML 1.0 forbids most control characters as well as
        // U+FFFE and U+FFFF. A byte of 0x01 decodes well but would make the whole message
        // malformed.
        bool xmlChar = ok && (cp >= 0x20 || cp == 0x9 || cp == 0xA || cp == 0xD) && cp != 0xFFFE && cp != 0xFFFF;
        // What XML cannot carry is replaced by the three bytes of U+FFFD.
        if (xmlChar)
            out.append(s.substr(i, len));
        else
            out += "\xEF\xBF\xBD";
        i += len;
    }
    return out;
}

std::string wsdProbe(std::string_view messageID, std::string_view types) {
    std::string s = discoveryHeader("Probe", messageID) + "<wsd:Probe>";
    // Without Types the Probe asks for devices of any type; an empty element is not sent.
    if (!types.empty()) s += cat({"<wsd:Types>", xmlEscape(types), "</wsd:Types>"});
    return s + "</wsd:Probe></soap:Body></soap:Envelope>";
}

// Asks the device with this endpoint for its addresses. handle sends it when a match gave an
// endpoint but no address it could pick.
std::string wsdResolve(std::string_view messageID, std::string_view endpoint) {
    return cat({discoveryHeader("Resolve", messageID), "<wsd:Resolve><wsa:EndpointReference><wsa:Address>",
                xmlEscape(endpoint),
                "</wsa:Address></wsa:EndpointReference></wsd:Resolve></soap:Body></soap:Envelope>"});
}

// The anonymous ReplyTo asks for the answer on the same HTTP exchange, which is where fetch reads
// it.
std::string wsdGetMsg(std::string_view to, std::string_view messageID, std::string_view client) {
    return cat({envelope(false), "<wsa:To>", xmlEscape(to), "</wsa:To><wsa:Action>", kActionGet,
                "</wsa:Action><wsa:MessageID>", xmlEscape(messageID), "</wsa:MessageID><wsa:ReplyTo><wsa:Address>",
                kNsAddressing, "/role/anonymous</wsa:Address></wsa:ReplyTo><wsa:From><wsa:Address>", xmlEscape(client),
                "</wsa:Address></wsa:From></soap:Header><soap:Body/></soap:Envelope>"});
}

std::vector<WsdMatch> parseProbeMatches(std::string_view packet) {
    struct Sink : XmlPathSink {
        std::optional<WsdMatch> cur;
        std::vector<WsdMatch> out;
        Sink() : XmlPathSink({.textLimit = kMatchTextLimit, .maxDepth = kMaxDepth}) {}
        void opened(std::string_view local) override {
            // A match starts from an empty record, so nothing carries over from the one before.
            if (local == "ProbeMatch" || local == "ResolveMatch") cur.emplace();
        }
        void closed(std::string_view local, const std::string& text) override {
            // cur is set only between the start and the end of a match, which keeps header
            // elements out of the results.
            if (!cur) return;
            if (local == "Types") {
                cur->types = std::string(trimSpace(text));
            } else if (local == "XAddrs") {
                // A later XAddrs within the same match replaces the earlier list instead of adding
                // to it.
                cur->xaddrs.clear();
                for (auto w : spaceWords(text)) cur->xaddrs.emplace_back(w);
            } else if (local == "Address" && parent() == "EndpointReference") {
                // The parent is checked because Address also occurs in other places, such as
                // ReplyTo, where it does not name the device.
                cur->address = std::string(trimSpace(text));
            } else if (local == "ProbeMatch" || local == "ResolveMatch") {
                out.push_back(std::move(*cur));
                cur.reset();
                // Matches found so far are kept; the rest of an overlong packet is not read.
                if (out.size() >= kMaxMatches) stopped = true;
            }
        }
    } sink;
    newXMLDecoder(packet).run(sink);
    // The move is written out because returning a member of a local object would otherwise copy
    // it.
    return std::move(sink.out);
}

WsdMeta parseWSDMetadata(std::string_view body) {
    struct Sink : XmlPathSink {
        WsdMeta meta;
        Sink() : XmlPathSink({.textLimit = kMetaTextLimit, .maxDepth = kMaxDepth, .keepTextAtStart = true}) {}
        void closed(std::string_view local, const std::string& text) override {
            std::string v = cleanText(text, kMetaValueLimit);
            // Skipping blank values lets a later element of the same name still fill the field.
            if (v.empty()) return;
            // Elements are matched by local name at any depth, whatever metadata section they are
            // in.
            std::string* field = local == "FriendlyName"   ? &meta.friendlyName
                                 : local == "ModelName"    ? &meta.modelName
                                 : local == "Manufacturer" ? &meta.manufacturer
                                 : local == "Computer"     ? &meta.computer
                                                           : nullptr;
            if (field && field->empty()) *field = std::move(v);
        }
    } sink;
    newXMLDecoder(body).run(sink);
    return sink.meta;
}

WsdKinds wsdKinds(std::string_view types) {
    WsdKinds k;
    std::size_t i = 0;
    while (i < types.size()) {
        while (i < types.size() && std::isspace(static_cast<unsigned char>(types[i]))) ++i;
        std::size_t j = i;
        while (j < types.size() && !std::isspace(static_cast<unsigned char>(types[j]))) ++j;
        std::string_view e = types.substr(i, j - i);
        i = j;
        // White space at the end of the list leaves one empty word.
        if (e.empty()) continue;
        // Leaves just the local name: "wprt:PrintDeviceType" becomes "PrintDeviceType", and so
        // does a full name ending in "/PrintDeviceType". The prefix is chosen by the sender and
        // cannot be relied on.
        if (auto cut = e.find_last_of(":/"); cut != std::string_view::npos) e = e.substr(cut + 1);
        // One word sets at most one flag. A device that both prints and scans gets two flags by
        // listing two words.
        if (e.find("Computer") != std::string_view::npos) {
            k.computer = true;
        } else if (e.find("PrintDeviceType") != std::string_view::npos ||
                   e.find("PrinterServiceType") != std::string_view::npos) {
            k.printer = true;
        } else if (e.find("ScanDeviceType") != std::string_view::npos ||
                   e.find("ScannerServiceType") != std::string_view::npos) {
            k.scanner = true;
        }
    }
    return k;
}

std::string pickXAddr(const std::vector<std::string>& addrs, std::string_view source) {
    // Only the answering host's own address: a listed address elsewhere would let it send this
    // computer's requests to any host it names, even on networks it cannot reach itself.
    auto src = parseIPv4OrMapped(source);
    if (!src) return "";
    for (const auto& a : addrs) {
        auto u = parseURL(a);
        if (!u || u->host.empty()) continue;
        // The first address that fits is returned exactly as the device wrote it, path included,
        // since fetch posts to it.
        if (auto ip = parseIPv4OrMapped(u->host); ip && *ip == *src) return a;
    }
    return "";
}

bool wsdFetchable(std::string_view addr, std::string_view source, const std::vector<IfaceNet>& /*nets*/) {
    auto u = parseURL(addr);
    if (!u || u->scheme != "http") return false;
    auto ip = parseIPv4OrMapped(u->host);
    if (!ip) return false;
    auto src = parseIPv4OrMapped(source);
    // Checks the host again although pickXAddr already did, so this function holds by itself for
    // any address passed in.
    return src && *ip == *src && usableIP(*ip);
}

int urlPort(std::string_view url) {
    auto u = parseURL(url);
    if (!u) return 0;
    if (u->port) {
        const std::string& p = *u->port;
        // Five digits at most keep stoi within range; "70000" passes here and becomes 0 below.
        if (p.empty() || p.size() > 5 || p.find_first_not_of("0123456789") != std::string::npos) return 0;
        int v = std::stoi(p);
        return v <= 65535 ? v : 0;
    }
    // With no port written the scheme decides; 0 stands for unknown.
    if (u->scheme == "http") return 80;
    if (u->scheme == "https") return 443;
    return 0;
}

std::pair<std::string, std::string> splitWSDComputer(std::string_view text) {
    auto slash = text.find('/');
    // Without a slash, find gives npos and substr takes the whole text as the name.
    std::string name(trimSpace(text.substr(0, slash)));
    std::string group;
    if (slash != std::string_view::npos) {
        std::string_view rest = text.substr(slash + 1);
        // "PC1/Workgroup:HOME" gives the name "PC1" and the group "HOME"; the word before the
        // colon is not looked at. Without a colon the group stays empty.
        if (auto colon = rest.find(':'); colon != std::string_view::npos) group = trimSpace(rest.substr(colon + 1));
    }
    return {name, group};
}

// --- The client ------------------------------------------------------------------------------

WsdClient::WsdClient(std::shared_ptr<WsdLink> link, std::size_t sockets, Clock::time_point deadline,
                     std::vector<IfaceNet> nets, std::string clientAddr)
    : link_(std::move(link)),
      sockets_(sockets),
      deadline_(deadline),
      nets_(std::move(nets)),
      client_(std::move(clientAddr)) {}

bool WsdClient::budgetLeft(Clock::time_point now) const { return deadline_ - now - kWSDFetchMargin >= kWSDMinBudget; }

void WsdClient::run() {
    // Both messages are built once, so the second round repeats the same message IDs and a
    // receiver can recognise the repeats.
    std::string plain = wsdProbe("urn:uuid:" + newUUID(), "");
    std::string typed = wsdProbe("urn:uuid:" + newUUID(), kProbeTypes);
    auto round = [&] {
        for (std::size_t s = 0; s < sockets_; ++s) {
            link_->send(s, plain);
            link_->send(s, typed);
        }
    };
    round();
    if (link_->sleepUntil(link_->now() + kWSDRepeat)) round();
    link_->sleepUntil(deadline_);
}

void WsdClient::handle(std::size_t sock, std::string_view packet, IPv4 srcIP) {
    std::string src = ipv4Text(srcIP);
    std::vector<FetchJob> jobs;
    std::vector<std::string> resolves;
    for (const auto& m : parseProbeMatches(packet)) {
        WsdKinds k = wsdKinds(m.types);
        std::string pick = pickXAddr(m.xaddrs, src);
        // Taken anew for each match and released at the end of the loop body, so the sends and
        // spawns after the loop run unlocked.
        std::lock_guard lock(mu_);
        auto it = devs_.find(src);
        if (it == devs_.end()) {
            // All matches in a packet share src, so the remaining ones would meet the same limit.
            if (devs_.size() >= kWSDMaxDevices) break;
            it = devs_.emplace(src, Dev{}).first;
            it->second.ip = src;
        }
        Dev& d = it->second;
        // Kinds only ever add up, so a device that answers with separate matches for printing and
        // scanning ends up as one record with both.
        d.kinds.computer |= k.computer;
        d.kinds.printer |= k.printer;
        d.kinds.scanner |= k.scanner;
        // The first usable address stays. The endpoint is taken with it, so that both come from
        // the same match.
        if (d.xaddr.empty() && !pick.empty()) {
            d.xaddr = pick;
            d.epr = m.address;
        }
        if (!d.fetching && !d.xaddr.empty() && wsdFetchable(d.xaddr, src, nets_)) {
            // Never reset, not even when the fetch fails, so a device is fetched at most once per
            // client.
            d.fetching = true;
            jobs.push_back(FetchJob{src, d.xaddr, d.epr});
        } else if (d.xaddr.empty() && !d.resolved && !m.address.empty() && budgetLeft(link_->now())) {
            // No metadata address in the match (wsdd answers so): ask once where it is.
            d.resolved = true;
            // Set before sending, so the second round of Probes does not bring on another Resolve.
            resolves.push_back(m.address);
        }
    }
    // Sent from the socket the match arrived on. The answer comes back as a ResolveMatch, which
    // parseProbeMatches reads like a ProbeMatch.
    for (const auto& epr : resolves) link_->send(sock, wsdResolve("urn:uuid:" + newUUID(), epr));
    // Each job is copied into its lambda because the jobs vector is gone when handle returns.
    for (auto& j : jobs) link_->spawn([this, j] { fetch(j); });
}

void WsdClient::fetch(const FetchJob& job) {
    auto slot = slots_.take(*link_);
    if (!slot) return;
    // The wait for a slot may have used up the run, so its end and the remaining budget are
    // checked before posting.
    if (link_->ended()) return;
    auto budget = deadline_ - link_->now() - kWSDFetchMargin;
    if (budget < kWSDMinBudget) return;
    auto timeout = std::min<Clock::duration>(budget, kWSDMaxFetch);
    // A device that gave no endpoint is addressed by its URL instead.
    std::string msg = wsdGetMsg(job.epr.empty() ? job.xaddr : job.epr, "urn:uuid:" + newUUID(), client_);
    auto ans = link_->post(job.xaddr, msg, timeout);
    if (!ans || ans->status != 200) return;
    WsdMeta meta = parseWSDMetadata(ans->body);
    // The lock is taken after the network exchange, so a slow device does not block other answers.
    std::lock_guard lock(mu_);
    devs_[job.ip].meta = std::move(meta);
}

std::vector<Finding> WsdClient::findings() {
    std::lock_guard lock(mu_);
    std::vector<Finding> out;
    for (const auto& [ip, d] : devs_) {
        // Devices that named none of the three kinds are left out, even if their metadata was
        // fetched.
        if (!d.kinds.computer && !d.kinds.printer && !d.kinds.scanner) continue;
        Finding f;
        f.ip = ip;
        f.fromReply = true;
        f.wsdComputer = d.kinds.computer;
        int port = d.xaddr.empty() ? 0 : urlPort(d.xaddr);
        auto kind = [&](bool on, const char* word, const char* svc) {
            if (!on) return;
            f.kinds.emplace_back(word);
            // The kind is reported either way, but a service needs an address to point to. A
            // device with two kinds gets two services with the same port and URL.
            if (!d.xaddr.empty()) f.services.push_back(Service{svc, "", port, {}, d.xaddr});
        };
        kind(d.kinds.computer, "computer", "wsd-computer");
        kind(d.kinds.printer, "printer", "wsd-printer");
        kind(d.kinds.scanner, "scanner", "wsd-scanner");
        std::string name;
        // The Computer value comes first, as it also carries the workgroup; the friendly name is
        // used only when it yields no name.
        if (!d.meta.computer.empty()) std::tie(name, f.workgroup) = splitWSDComputer(d.meta.computer);
        // A friendly name containing "Publication Service" is not taken as the device's name.
        if (name.empty() && d.meta.friendlyName.find("Publication Service") == std::string::npos)
            name = d.meta.friendlyName;
        if (!name.empty()) {
            f.name = name;
            f.namePrio = 3;
        }
        // A device that is only a computer gets no model from here.
        if ((d.kinds.printer || d.kinds.scanner) && !d.meta.modelName.empty()) {
            f.model = d.meta.modelName;
            // As in upnpModel, the maker is put in front only if the model does not contain it,
            // ignoring case.
            if (!d.meta.manufacturer.empty() &&
                toLowerAscii(d.meta.modelName).find(toLowerAscii(d.meta.manufacturer)) == std::string::npos)
                f.model = d.meta.manufacturer + " " + d.meta.modelName;
            f.modelPrio = 1;
        }
        out.push_back(std::move(f));
    }
    return out;
}

// --- The real link: multicast sockets, fetch threads, libcurl --------------------------------

namespace {

std::optional<HttpAnswer> curlPost(const Context& ctx, const std::string& url, const std::string& body,
                                   Clock::duration timeout) {
    HttpRequest req;
    req.url = url;
    req.postBody = body;
    req.headers = {kContentType};
    req.userAgent = kUserAgent;
    req.timeout = timeout;
    req.connectLimit = kWSDConnectLimit;
    req.maxBody = kWSDMaxBody;
    return httpFetch(ctx, req);
}

class SocketLink : public McastSocketLink<WsdLink> {
public:
    SocketLink(ContextPtr ctx, std::vector<int> fds)
        : McastSocketLink(std::move(ctx), std::move(fds), kWSDGroup, kWSDPort) {}
    std::optional<HttpAnswer> post(const std::string& url, const std::string& body, Clock::duration timeout) override {
        return curlPost(ctx(), url, body, timeout);
    }
};

}  // namespace

void discoverWSD(const ProbeRun& run) {
    // The 1 stands where discoverSSDP passes its multicast TTL; with that value routers do not
    // forward the Probes.
    runMcastClient<SocketLink>(run, 1, [&run](std::shared_ptr<SocketLink> link, std::size_t n) {
        // One client ID is made per run, and every Get of that run names it as its sender.
        return WsdClient(std::move(link), n, run.deadline, run.nets, "urn:uuid:" + newUUID());
    });
}

}  // namespace vd::discovery
