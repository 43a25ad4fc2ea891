/*
 * Searches the network for UPnP devices and turns their answers into one finding per answering
 * address. SsdpClient::run sends the searches and waits out the run, while handle takes each
 * answer, records its description address and spawns fetch, which downloads the XML and stores the
 * parsed fields beside that address. findings then builds services, names and models from whatever
 * has been stored by the time it is called. The records in devs_ are shared by these steps and
 * guarded by mu_. SocketLink supplies the HTTP download behind the SsdpLink interface.
 */
#include "ssdp.h"

#include "text.h"
#include "textutil.h"
#include "url_parts.h"
#include "wsd.h"
#include "xml.h"

namespace vd::discovery {

namespace {

constexpr std::size_t kMaxHeaderLines = 64;
constexpr std::size_t kMaxDepth = 64;
constexpr std::size_t kTextLimit = 4096;
// Counted in code points, since it is passed to cleanText as its limit.
constexpr int kValueLimit = 128;
constexpr const char* kUserAgent = "vandrel-upnp";

// HTTP header names ignore case, so "Location" must match "LOCATION". The casts matter because
// std::tolower is undefined for negative char values.
bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace

// The quotes around ssdp:discover are part of the header's value, and the empty last line ends the
// request.
std::string ssdpSearch() {
    return "M-SEARCH * HTTP/1.1\r\n"
           "HOST: 239.255.255.250:1900\r\n"
           "MAN: \"ssdp:discover\"\r\n"
           "MX: 1\r\n"
           "ST: ssdp:all\r\n"
           "\r\n";
}

std::optional<SsdpReply> parseSSDPReply(std::string_view packet) {
    // Takes the next line off packet and accepts "\n" as well as "\r\n". A last line without a
    // line break is returned whole and leaves packet empty, so the following call gives nullopt.
    auto line = [&packet]() -> std::optional<std::string_view> {
        if (packet.empty()) return std::nullopt;
        auto nl = packet.find('\n');
        std::string_view l = packet.substr(0, nl);
        packet = nl == std::string_view::npos ? std::string_view() : packet.substr(nl + 1);
        if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
        return l;
    };
    auto status = line();
    if (!status || !status->starts_with("HTTP/1.")) return std::nullopt;
    // Skips the 8 characters of "HTTP/1.x". The prefix test only guarantees 7, and substr would
    // throw on a bare "HTTP/1." without the min.
    std::string_view rest = status->substr(std::min<std::size_t>(status->size(), 8));
    rest = trimSpace(rest);
    // The code must end after three digits: "200 OK" and "200" pass, "2000" does not.
    if (!rest.starts_with("200") || (rest.size() > 3 && rest[3] != ' ')) return std::nullopt;
    SsdpReply r;
    for (std::size_t n = 0; n < kMaxHeaderLines; ++n) {
        auto l = line();
        // A blank line ends the headers, so anything after it is ignored.
        if (!l || l->empty()) break;
        auto colon = l->find(':');
        if (colon == std::string_view::npos) continue;
        std::string_view name = trimSpace(l->substr(0, colon));
        std::string value(trimSpace(l->substr(colon + 1)));
        std::string* field = iequals(name, "LOCATION") ? &r.location
                             : iequals(name, "ST")     ? &r.st
                             : iequals(name, "USN")    ? &r.usn
                             : iequals(name, "SERVER") ? &r.server
                                                       : nullptr;
        // The first non-empty value of a repeated header wins. Limit 0 cleans the text without
        // shortening it, so an overlong LOCATION is rejected below rather than cut to a different
        // address.
        if (field && field->empty()) *field = cleanText(value, 0);
    }
    if (r.location.empty() || r.location.size() > kSSDPMaxLocationLength) return std::nullopt;
    return r;
}

UpnpDesc parseUPnPDescription(std::string_view body) {
    struct Sink : XmlPathSink {
        // embedded collects from all nested devices together, so its fields may come from
        // different ones.
        UpnpDesc root, embedded;
        Sink() : XmlPathSink({.textLimit = kTextLimit, .maxDepth = kMaxDepth}) {}
        void closed(std::string_view local, const std::string& text) override {
            // A field is a child of a <device>; the root device sits right under <root>.
            if (parent() != "device") return;
            // The path still holds the element being closed: root/device/modelName has length 3,
            // while root/device/deviceList/device/modelName has 5 and counts as embedded.
            bool isRoot = path().size() == 3 && path()[0] == "root";
            UpnpDesc& d = isRoot ? root : embedded;
            std::string* field = local == "deviceType"     ? &d.deviceType
                                 : local == "friendlyName" ? &d.friendlyName
                                 : local == "manufacturer" ? &d.manufacturer
                                 : local == "modelName"    ? &d.modelName
                                                           : nullptr;
            if (field && field->empty()) *field = cleanText(text, kValueLimit);
        }
    } sink;
    newXMLDecoder(body).run(sink);
    UpnpDesc d = sink.root;
    // The pairs hold pointers so that writing through mine changes d itself. Each field is filled
    // separately, which lets a root name stand beside an embedded model.
    for (auto [mine, other] :
         {std::pair{&d.deviceType, &sink.embedded.deviceType}, std::pair{&d.friendlyName, &sink.embedded.friendlyName},
          std::pair{&d.manufacturer, &sink.embedded.manufacturer}, std::pair{&d.modelName, &sink.embedded.modelName}})
        if (mine->empty()) *mine = *other;
    return d;
}

bool upnpFetchable(std::string_view location, IPv4 src) {
    auto u = parseURL(location);
    if (!u || u->scheme != "http") return false;
    auto ip = parseIPv4OrMapped(u->host);
    // Addresses are compared as numbers, not as text. urlPort gives 0 for a port it cannot use,
    // such as 70000, and that rules the location out too.
    return ip && *ip == src && urlPort(location) > 0;
}

std::string upnpModel(const UpnpDesc& d) {
    if (d.modelName.empty()) return "";
    // The test ignores case and looks anywhere in the model: maker "Acme" with model "ACME X100"
    // stays "ACME X100", while model "X100" becomes "Acme X100".
    if (!d.manufacturer.empty() && toLowerAscii(d.modelName).find(toLowerAscii(d.manufacturer)) == std::string::npos)
        return d.manufacturer + " " + d.modelName;
    return d.modelName;
}

std::string upnpFriendlyName(std::string_view name) {
    std::string_view n = trimSpace(name);
    if (!n.starts_with("[")) return std::string(n);
    auto close = n.find(']');
    // In "[Acme] TV" the closing bracket is at 5, so 4 characters from position 1 give "Acme".
    // Without a closing bracket maker stays empty and the name is returned as it was.
    std::string_view maker = close == std::string_view::npos ? std::string_view() : trimSpace(n.substr(1, close - 1));
    // An empty pair of brackets, or a second "[" inside the first, leaves the name unchanged.
    if (maker.empty() || maker.find('[') != std::string_view::npos) return std::string(n);
    std::string_view rest = trimSpace(n.substr(close + 1));
    return rest.empty() ? std::string(maker) : std::string(maker) + " " + std::string(rest);
}

// --- The client ------------------------------------------------------------------------------

SsdpClient::SsdpClient(std::shared_ptr<SsdpLink> link, std::size_t sockets, Clock::time_point deadline)
    : link_(std::move(link)), sockets_(sockets), deadline_(deadline) {}

bool SsdpClient::budgetLeft(Clock::time_point now) const {
    // With a margin of 80 ms and a minimum of 150 ms, a fetch needs at least 230 ms before the
    // deadline.
    return deadline_ - now - kSSDPFetchMargin >= kSSDPMinBudget;
}

void SsdpClient::run() {
    std::string search = ssdpSearch();
    auto round = [&] {
        for (std::size_t s = 0; s < sockets_; ++s) link_->send(s, search);
    };
    round();
    // UDP datagrams can get lost, hence the second round. It is left out when sleepUntil returns
    // false.
    if (link_->sleepUntil(link_->now() + kSSDPRepeat)) round();
    link_->sleepUntil(deadline_);
}

void SsdpClient::handle(std::size_t, std::string_view packet, IPv4 srcIP) {
    auto reply = parseSSDPReply(packet);
    // A description elsewhere than at the answering address is never fetched nor listed: the
    // answer would make this computer fetch, and the screens offer, any address of the LAN.
    if (!reply || !upnpFetchable(reply->location, srcIP)) return;
    std::string src = ipv4Text(srcIP);
    {
        // Lookup, limits and insertion happen under one lock, so two answers naming the same
        // location cannot both add it. The lock ends with this block, before any work is spawned.
        std::lock_guard lock(mu_);
        auto it = devs_.find(src);
        if (it == devs_.end()) {
            // The limit stops new devices only; known ones can still add locations.
            if (devs_.size() >= kSSDPMaxDevices) return;
            it = devs_.emplace(src, Dev{}).first;
        }
        auto& locs = it->second.locs;
        for (const auto& l : locs)
            if (l.url == reply->location) return;
        if (locs.size() >= kSSDPMaxLocations) return;
        locs.push_back(Loc{reply->location, std::nullopt});
    }
    // Too late for a fetch, but the location is already recorded and findings still reports it as
    // a service without details.
    if (!budgetLeft(link_->now())) return;
    // src and url are captured by value because the locals are gone when the job runs. this is a
    // plain pointer, so the client must outlive its jobs.
    link_->spawn([this, src, url = reply->location] { fetch(src, url); });
}

void SsdpClient::fetch(const std::string& ip, const std::string& url) {
    auto slot = slots_.take(*link_);
    if (!slot) return;
    // Getting a slot may take a while, so the end of the run and the budget are checked again
    // here, after the check in handle.
    if (link_->ended()) return;
    auto budget = deadline_ - link_->now() - kSSDPFetchMargin;
    if (budget < kSSDPMinBudget) return;
    // The shorter limit applies: with 1000 ms left the timeout is 920 ms, with 3000 ms left it is
    // 1500 ms.
    auto ans = link_->get(url, std::min<Clock::duration>(budget, kSSDPMaxFetch));
    if (!ans || ans->status != 200) return;
    UpnpDesc desc = parseUPnPDescription(ans->body);
    // Locked only after the download, so a slow device does not hold up handle or findings.
    std::lock_guard lock(mu_);
    // The entry is looked up again by URL, because other answers may have grown the vector
    // meanwhile and moved its elements.
    for (auto& l : devs_[ip].locs)
        if (l.url == url) l.desc = std::move(desc);
}

std::vector<Finding> SsdpClient::findings() {
    std::lock_guard lock(mu_);
    std::vector<Finding> out;
    for (const auto& [ip, d] : devs_) {
        if (d.locs.empty()) continue;
        Finding f;
        f.ip = ip;
        f.fromReply = true;
        for (const auto& l : d.locs) {
            Service s;
            s.type = std::string(kUPnPService);
            s.port = urlPort(l.url);
            s.url = l.url;
            // A location whose fetch failed or has not finished keeps its port and URL but gets no
            // name or TXT values.
            if (l.desc) {
                s.name = upnpFriendlyName(l.desc->friendlyName);
                // TXT keeps the friendly name with its brackets, while s.name holds the rewritten
                // form.
                for (auto [key, val] :
                     {std::pair{"devicetype", &l.desc->deviceType}, std::pair{"friendlyname", &l.desc->friendlyName},
                      std::pair{"manufacturer", &l.desc->manufacturer}, std::pair{"modelname", &l.desc->modelName}})
                    if (!val->empty()) s.txt[key] = *val;
                if (f.name.empty() && !l.desc->friendlyName.empty()) {
                    f.name = s.name;
                    f.namePrio = 1;
                }
                // Name and model are filled independently, so they can come from different
                // descriptions of the same device.
                if (f.model.empty()) {
                    f.model = upnpModel(*l.desc);
                    if (!f.model.empty()) f.modelPrio = 1;
                }
            }
            f.services.push_back(std::move(s));
        }
        out.push_back(std::move(f));
    }
    return out;
}

// --- The real link -----------------------------------------------------------------------------

namespace {

class SocketLink : public McastSocketLink<SsdpLink> {
public:
    SocketLink(ContextPtr ctx, std::vector<int> fds)
        : McastSocketLink(std::move(ctx), std::move(fds), kSSDPGroup, kSSDPPort) {}
    std::optional<HttpAnswer> get(const std::string& url, Clock::duration timeout) override {
        HttpRequest req;
        req.url = url;
        req.userAgent = kUserAgent;
        req.timeout = timeout;
        req.connectLimit = kSSDPConnectLimit;
        req.maxBody = kSSDPMaxBody;
        return httpFetch(ctx(), req);
    }
};

}  // namespace

void discoverSSDP(const ProbeRun& run) {
    // n becomes the client's socket count, the range that run loops over when it sends.
    runMcastClient<SocketLink>(run, kSSDPTTL, [&run](std::shared_ptr<SocketLink> link, std::size_t n) {
        return SsdpClient(std::move(link), n, run.deadline);
    });
}

}  // namespace vd::discovery
