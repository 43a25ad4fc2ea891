// The mDNS / DNS-SD browser.

#include "mdns.h"

#include <utf8proc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "mcast.h"
#include "random_ids.h"
#include "text.h"
#include "textutil.h"

namespace vd::discovery {

namespace {

using std::chrono::milliseconds;

constexpr auto kTick = milliseconds(250);
constexpr auto kRepeatAfter = milliseconds(900);
constexpr auto kFollowUpAfter = milliseconds(350);
constexpr auto kStopBefore = milliseconds(150);
constexpr auto kRetryGap = milliseconds(500);
constexpr int kMaxAttempts = 3;
constexpr std::size_t kQuestionsPerMsg = 4;
constexpr std::size_t kMaxMsgs = 32;
constexpr int kMcastTTL = 255;
constexpr IPv4 kLinkLocalNet = 0xA9FE0000;

constexpr bool tableHasDeviceInfo() {
    for (const auto& s : kMdnsServices)
        if (s.labels[0] == "_device-info") return true;
    return false;
}
static_assert(tableHasDeviceInfo(), "the service table needs its _device-info row");

struct Table {
    const MdnsSvc* devInfo = nullptr;
};

Labels svcLabels(const MdnsSvc& s) {
    return {std::string(s.labels[0]), std::string(s.labels[1]), std::string(s.labels[2])};
}

const Table& table() {
    static const Table t = [] {
        Table r;
        for (const auto& s : kMdnsServices)
            if (s.labels[0] == "_device-info") r.devInfo = &s;
        if (!r.devInfo) {
            // A broken build, not a runtime condition: stop at once.
            std::fputs("mdns: 서비스 정의 누락\n", stderr);
            std::abort();
        }
        return r;
    }();
    return t;
}

bool asciiEqualFold(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Checked when the library loads, so a broken table stops the program at start.
[[maybe_unused]] const bool kTableChecked = (table(), true);

std::string lowerText(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(s.data());
    utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(s.size());
    while (left > 0) {
        utf8proc_int32_t cp;
        utf8proc_ssize_t n = utf8proc_iterate(p, left, &cp);
        if (n <= 0) {  // cleaned texts are valid; keep a stray byte as it is
            out += static_cast<char>(*p);
            ++p, --left;
            continue;
        }
        utf8proc_uint8_t buf[4];
        utf8proc_ssize_t w = utf8proc_encode_char(utf8proc_tolower(cp), buf);
        out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(w));
        p += n, left -= n;
    }
    return out;
}

// A view into the map, which outlives every use here.
std::string_view valueOf(const std::optional<std::map<std::string, std::string>>& txt, const char* key) {
    if (!txt) return {};
    auto it = txt->find(key);
    return it == txt->end() ? std::string_view() : std::string_view(it->second);
}

bool due(const std::optional<Clock::time_point>& lastQ, int nQ, Clock::time_point now) {
    if (nQ >= kMaxAttempts) return false;
    return !lastQ || now - *lastQ >= kRetryGap;
}

std::uint16_t drawId(const std::function<std::uint16_t()>& ids) { return ids ? ids() : randUint16(); }

}  // namespace

const MdnsSvc* mdnsService(LabelSpan three) {
    if (three.size() != 3) return nullptr;
    // Same as comparing nameKeys: ASCII case folded, label by label.
    for (const auto& s : kMdnsServices)
        if (asciiEqualFold(three[0], s.labels[0]) && asciiEqualFold(three[1], s.labels[1]) &&
            asciiEqualFold(three[2], s.labels[2]))
            return &s;
    return nullptr;
}

const MdnsSvc* deviceInfoService() { return table().devInfo; }

MdnsState::MdnsState(std::function<std::uint16_t()> ids) : ids_(std::move(ids)) {}

MdnsInst* MdnsState::inst(LabelSpan labels, IPv4 src) {
    if (labels.size() != 4) return nullptr;
    const MdnsSvc* svc = mdnsService(labels.subspan(1));
    if (!svc || labels[0].empty()) return nullptr;
    std::string key = nameKey(labels);
    if (auto it = insts_.find(key); it != insts_.end()) return &it->second;
    if (insts_.size() >= kMaxInsts) return nullptr;
    MdnsInst in;
    in.svc = svc;
    in.labels = toLabels(labels);
    in.src = src;
    auto* out = &insts_.emplace(key, std::move(in)).first->second;
    if (svc->devInfo) {
        const MdnsSvc* di = deviceInfoService();
        Labels dl{std::string(labels[0]), std::string(di->labels[0]), std::string(di->labels[1]),
                  std::string(di->labels[2])};
        std::string dk = nameKey(dl);
        if (!insts_.count(dk)) {  // the companion entry is not counted against the limit
            MdnsInst d;
            d.svc = di;
            d.labels = std::move(dl);
            d.src = src;
            insts_.emplace(std::move(dk), std::move(d));
        }
    }
    return out;
}

MdnsHost* MdnsState::host(LabelSpan labels) {
    if (labels.empty()) return nullptr;
    std::string key = nameKey(labels);
    if (auto it = hosts_.find(key); it != hosts_.end()) return &it->second;
    if (hosts_.size() >= kMaxHosts) return nullptr;
    MdnsHost h;
    h.labels = toLabels(labels);
    return &hosts_.emplace(std::move(key), std::move(h)).first->second;
}

void MdnsState::handle(ByteView packet, IPv4 src) {
    DnsParse p = parseDNS(packet);
    // A parse error still leaves the records read before the fault.
    if (!p.msg || !p.msg->isResponse()) return;
    const DnsMsg& m = *p.msg;
    std::lock_guard lock(mu_);
    for (const DnsRR& rr : m.rrs) {
        if (rr.ttl == 0) continue;  // a farewell
        if (rr.cls != 1 && rr.cls != 255) continue;
        LabelSpan name = m.at(rr.name), target = m.at(rr.target);
        switch (rr.typ) {
            case kTypeA: {
                MdnsHost* h = host(name);
                if (h && rr.ip && h->ips.size() < kMaxHostIPs &&
                    std::find(h->ips.begin(), h->ips.end(), *rr.ip) == h->ips.end())
                    h->ips.push_back(*rr.ip);
                if (h && rr.ip && h->senders.size() < kMaxHostIPs &&
                    std::find(h->senders.begin(), h->senders.end(), src) == h->senders.end())
                    h->senders.push_back(src);
                break;
            }
            case kTypePTR: {
                const MdnsSvc* svc = mdnsService(name);
                if (!svc || target.size() != 4) break;
                if (mdnsService(target.subspan(1)) != svc) break;
                inst(target, src);
                break;
            }
            case kTypeTXT: {
                MdnsInst* in = inst(name, src);
                if (in && !in->hasTXT) {
                    in->txt = parseTXT(m.at(rr.txt));
                    in->hasTXT = true;
                }
                break;
            }
            case kTypeSRV: {
                MdnsInst* in = inst(name, src);
                if (in && !target.empty()) {
                    in->hasSRV = true;
                    in->target = toLabels(target);
                    in->port = rr.port;
                    host(target);
                }
                break;
            }
            default:
                break;
        }
    }
}

std::vector<Bytes> MdnsState::followUps(Clock::time_point now) {
    std::lock_guard lock(mu_);
    std::vector<DnsQuestion> qs;
    for (auto& [key, in] : insts_) {
        if (!due(in.lastQ, in.nQ, now)) continue;
        bool asked = false;
        if (!in.hasSRV && !in.isDevInfo()) {
            qs.push_back({in.labels, kTypeSRV});
            asked = true;
        }
        if (!in.hasTXT) {
            qs.push_back({in.labels, kTypeTXT});
            asked = true;
        }
        if (asked) {
            ++in.nQ;
            in.lastQ = now;
        }
    }
    for (auto& [key, h] : hosts_) {
        if (!h.ips.empty() || !due(h.lastQ, h.nQ, now)) continue;
        qs.push_back({h.labels, kTypeA});
        ++h.nQ;
        h.lastQ = now;
    }
    std::vector<Bytes> msgs;
    for (std::size_t i = 0; i < qs.size() && msgs.size() < kMaxMsgs; i += kQuestionsPerMsg) {
        std::size_t end = std::min(qs.size(), i + kQuestionsPerMsg);
        std::vector<DnsQuestion> part(qs.begin() + static_cast<std::ptrdiff_t>(i),
                                      qs.begin() + static_cast<std::ptrdiff_t>(end));
        msgs.push_back(buildQuery(drawId(ids_), part, true));
    }
    return msgs;
}

std::pair<std::string, std::vector<std::string>> pickIP(const std::vector<IPv4>& addrs, IPv4 src,
                                                        const std::vector<IfaceNet>& nets,
                                                        const std::vector<IPv4>& senders) {
    auto self = [&nets](IPv4 c) {
        return std::any_of(nets.begin(), nets.end(), [c](const IfaceNet& n) {
            auto ip = parseIPv4OrMapped(n.net.ip);
            return ip && *ip == c;
        });
    };
    auto sent = [&](IPv4 c) { return c == src || std::find(senders.begin(), senders.end(), c) != senders.end(); };
    bool anyUsable = false;
    std::vector<IPv4> cands;
    for (IPv4 a : addrs) {
        if (!usableIP(a)) continue;
        anyUsable = true;
        if (!inNets(a, nets)) continue;       // outside: a lie or a place we must not go, whoever sent it
        if (self(a) && !self(src)) continue;  // another host speaking for this computer
        if (!sent(a)) continue;               // another device, on this host's word alone
        cands.push_back(a);
    }
    std::optional<IPv4> chosen;
    auto first = [&](auto pred) -> std::optional<IPv4> {
        for (IPv4 c : cands)
            if (pred(c)) return c;
        return std::nullopt;
    };
    chosen = first([&](IPv4 c) { return c == src; });
    if (!chosen) chosen = first(sent);
    if (!chosen) chosen = first([&](IPv4 c) { return (c & 0xFFFF0000) != kLinkLocalNet; });
    if (!chosen && !cands.empty()) chosen = cands.front();
    if (!chosen && !anyUsable && usableIP(src) && inNets(src, nets)) chosen = src;
    if (!chosen) return {};
    std::vector<std::string> aliases;
    for (IPv4 c : cands)
        if (c != *chosen && inNets(c, nets) && !self(c)) aliases.push_back(ipv4Text(c));
    return {ipv4Text(*chosen), std::move(aliases)};
}

bool looksLikeMac(std::string_view t) {
    auto has = [t](std::string_view w) { return t.find(w) != std::string_view::npos; };
    return has("Mac") && !has("MacSamba") && !has("RackMac") && !has("Xserve");
}

std::string modelFromTXT(const std::optional<std::map<std::string, std::string>>& txt) {
    if (!txt) return {};
    std::string ty(trimSpace(valueOf(txt, "ty")));
    if (!ty.empty()) return ty;
    std::string_view pv = trimSpace(valueOf(txt, "product"));
    while (!pv.empty() && (pv.front() == '(' || pv.front() == ')')) pv.remove_prefix(1);
    while (!pv.empty() && (pv.back() == '(' || pv.back() == ')')) pv.remove_suffix(1);
    pv = trimSpace(pv);
    if (!pv.empty()) return std::string(pv);
    return std::string(trimSpace(valueOf(txt, "usb_mdl")));
}

std::vector<Finding> MdnsState::findings(const std::vector<IfaceNet>& nets) {
    std::lock_guard lock(mu_);
    std::vector<Finding> out;
    std::map<std::string, std::string> byLabel;  // lower-cased instance label -> address
    // std::map keeps the keys in ascending byte order.
    for (const auto& [key, in] : insts_) {
        if (in.isDevInfo()) continue;
        std::vector<IPv4> addrs, senders;
        std::string hostName;
        if (in.hasSRV) {
            if (auto it = hosts_.find(nameKey(in.target)); it != hosts_.end()) {
                addrs = it->second.ips;
                senders = it->second.senders;
            }
            hostName = displayName(in.target);
            if (!hostName.empty() && hostName.back() == '.') hostName.pop_back();
        }
        auto [ip, aliases] = pickIP(addrs, in.src, nets, senders);
        if (ip.empty()) continue;
        std::string label = displayLabel(in.labels[0]);
        Finding f;
        f.ip = ip;
        f.aliases = std::move(aliases);
        f.fromReply = true;
        if (!hostName.empty()) {
            f.hostname = hostName;
            f.hostPrio = 2;
            std::string n = hostName;
            if (n.size() >= 6 && n.ends_with(".local")) n.resize(n.size() - 6);
            f.name = n;
            f.namePrio = 1;
        }
        const MdnsSvc& svc = *in.svc;
        if (svc.prio > 0 && !label.empty()) {
            f.name = label;
            f.namePrio = svc.prio;
        }
        if (!svc.kind.empty()) f.kinds.emplace_back(svc.kind);
        if (svc.kind == "printer" || svc.kind == "scanner") {
            std::string model = modelFromTXT(in.txt);
            if (!model.empty()) {
                f.model = model;
                f.modelPrio = 2;
            }
        }
        if (svc.typ == "smb") {
            f.mdnsSMB = true;
            if (looksLikeMac(valueOf(in.txt, "model"))) {
                f.os = "macos";
                f.osPrio = 2;
            }
        }
        int port = in.hasSRV ? in.port : svc.defPort;
        if (port > 0 && !svc.typ.empty()) {
            Service s;
            s.type = std::string(svc.typ);
            s.name = label;
            s.port = port;
            if (in.txt) s.txt = *in.txt;
            f.services.push_back(std::move(s));
        }
        std::string low = lowerText(label);
        if (!byLabel.count(low) || svc.devInfo) byLabel[low] = ip;
        out.push_back(std::move(f));
    }
    for (const auto& [key, in] : insts_) {
        if (!in.isDevInfo()) continue;
        std::string label = displayLabel(in.labels[0]);
        std::string low = lowerText(label);
        auto known = byLabel.find(low);
        if (!in.hasTXT && known != byLabel.end()) continue;  // pass 1 already covers that device
        std::string ip;
        if (known != byLabel.end())
            ip = known->second;
        else if (usableIP(in.src) && inNets(in.src, nets))
            ip = ipv4Text(in.src);
        else
            continue;
        Finding f;
        f.ip = ip;
        f.fromReply = true;
        f.name = label;
        f.namePrio = label.empty() ? 0 : 5;
        if (looksLikeMac(valueOf(in.txt, "model"))) {
            f.kinds.emplace_back("computer");
            f.os = "macos";
            f.osPrio = 2;
        }
        out.push_back(std::move(f));
    }
    return out;
}

std::size_t MdnsState::instCount() const {
    std::lock_guard lock(mu_);
    return insts_.size();
}
std::size_t MdnsState::hostCount() const {
    std::lock_guard lock(mu_);
    return hosts_.size();
}
const MdnsInst* MdnsState::findInst(const Labels& labels) const {
    std::lock_guard lock(mu_);
    auto it = insts_.find(nameKey(labels));
    return it == insts_.end() ? nullptr : &it->second;
}
const MdnsHost* MdnsState::findHost(const Labels& labels) const {
    std::lock_guard lock(mu_);
    auto it = hosts_.find(nameKey(labels));
    return it == hosts_.end() ? nullptr : &it->second;
}

std::vector<Bytes> mdnsInitialQueries(const std::function<std::uint16_t()>& ids) {
    std::vector<Bytes> out;
    for (const auto& s : kMdnsServices) out.push_back(buildQuery(drawId(ids), {{svcLabels(s), kTypePTR}}, true));
    return out;
}

void runMdnsQueries(MdnsIo& io, MdnsState& state, Clock::time_point deadline,
                    const std::function<std::uint16_t()>& ids) {
    auto initial = mdnsInitialQueries(ids);
    Clock::time_point start = io.now();
    for (const auto& m : initial) io.send(m);
    bool repeated = false;
    Clock::time_point next = start + kTick;
    while (io.sleepUntil(next)) {
        Clock::time_point t = io.now();
        // Like a ticker: a slow tick drops the ticks it missed.
        next += kTick;
        while (next <= t) next += kTick;
        if (deadline - t < kStopBefore) continue;
        if (!repeated && t - start >= kRepeatAfter) {
            repeated = true;
            for (const auto& m : initial) io.send(m);
        }
        if (t - start < kFollowUpAfter) continue;
        for (const auto& m : state.followUps(t)) io.send(m);
    }
}

namespace {

class SocketIo : public MdnsIo {
public:
    SocketIo(const Context& ctx, const std::vector<McastSock>& socks) : ctx_(ctx), socks_(socks) {}
    Clock::time_point now() override { return Clock::now(); }
    bool sleepUntil(Clock::time_point t) override {
        auto left = t - Clock::now();
        if (left > Clock::duration::zero()) ctx_.sleepFor(left);
        return !ctx_.done();
    }
    void send(ByteView msg) override {
        for (const auto& s : socks_) sendTo(s.sock.fd(), kMdnsGroup, kMdnsPort, msg);
    }

private:
    const Context& ctx_;
    const std::vector<McastSock>& socks_;
};

}  // namespace

void discoverMDNS(const ProbeRun& run) {
    auto socks = openMcastSocks(run.nets, kMcastTTL);
    if (socks.empty()) return;
    MdnsState state;
    {
        Collector::Watch watch(*run.col, [&state, &run] { return state.findings(run.nets); });
        std::vector<std::jthread> readers;
        for (const auto& s : socks) {
            int fd = s.sock.fd();
            readers.emplace_back([&run, &state, fd] {
                readPackets(*run.ctx, fd, run.nets, [&state](ByteView data, IPv4 src) { state.handle(data, src); });
            });
        }
        SocketIo io(*run.ctx, socks);
        safeCall([&] { runMdnsQueries(io, state, run.deadline); });
    }  // the readers end with the run: they poll the run's wake fd with their socket
    closeSocks(socks);
    for (const auto& f : state.findings(run.nets)) run.col->add(f);
}

}  // namespace vd::discovery
