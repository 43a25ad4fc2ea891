#include "netbios.h"

#include "dns.h"
#include "random_ids.h"
#include "textutil.h"

namespace vd::discovery {

namespace {

constexpr std::uint16_t kTypeNBSTAT = 0x0021;
constexpr std::size_t kEntrySize = 18;  // 15 name bytes, suffix, 2 flag bytes
constexpr int kNameLimit = 64;

std::uint16_t be16(ByteView b, std::size_t off) { return static_cast<std::uint16_t>(b[off] << 8 | b[off + 1]); }

// Real time and the prober's own socket.
class SocketLink : public NbLink {
public:
    explicit SocketLink(int fd) : fd_(fd) {}
    Clock::time_point now() override { return Clock::now(); }
    void send(IPv4 ip, ByteView data) override { sendTo(fd_, ip, kNetBIOSPort, data); }

private:
    int fd_;
};

}  // namespace

Bytes nbstatRequest(std::uint16_t id) {
    Bytes b = {static_cast<std::uint8_t>(id >> 8), static_cast<std::uint8_t>(id), 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0x20};
    // "*" and 15 zero bytes in first-level encoding: CK, then AA for every zero byte.
    b.push_back('C');
    b.push_back('K');
    b.insert(b.end(), 30, 'A');
    b.insert(b.end(), {0x00, 0x00, 0x21, 0x00, 0x01});
    return b;
}

std::string decodeNBName(ByteView name15) {
    std::size_t n = name15.size();
    while (n > 0 && (name15[n - 1] == ' ' || name15[n - 1] == 0)) --n;
    std::string raw(reinterpret_cast<const char*>(name15.data()), n);
    return cleanText(decodeText(raw), kNameLimit);
}

NbStatus parseNBSTAT(ByteView p) {
    NbStatus st;
    if (p.size() < 12 || (be16(p, 2) & 0x8000) == 0 || be16(p, 6) == 0) return st;
    std::size_t off = 12;
    for (unsigned q = be16(p, 4); q > 0; --q) {
        NameRead nr = readName(p, off);
        if (nr.err != DnsError::None) return st;
        off = nr.next + 4;
        if (off > p.size()) return st;
    }
    NameRead an = readName(p, off);
    if (an.err != DnsError::None) return st;
    off = an.next;
    if (p.size() < off + 10 || be16(p, off) != kTypeNBSTAT) return st;
    std::size_t end = std::min(p.size(), off + 10 + be16(p, off + 8));
    std::size_t pos = off + 10;
    if (pos >= end) return st;
    unsigned count = p[pos++];
    std::string name, fallback;
    bool haveGroup = false;
    for (unsigned i = 0; i < count && pos + kEntrySize <= end; ++i, pos += kEntrySize) {
        std::string n = decodeNBName(p.subspan(pos, 15));
        if (n.empty()) continue;
        std::uint8_t suffix = p[pos + 15];
        bool group = (be16(p, pos + 16) & 0x8000) != 0;
        if (group) {
            if (suffix == 0x00 && !haveGroup) {
                st.group = n;
                haveGroup = true;
            }
        } else if (suffix == 0x00) {
            if (name.empty() && !n.starts_with("IS~")) name = n;
        } else if (suffix == 0x20) {
            if (fallback.empty()) fallback = n;
        }
    }
    st.name = name.empty() ? fallback : name;
    st.ok = !st.name.empty() || !st.group.empty();
    return st;
}

NbProber::NbProber(std::shared_ptr<NbLink> link, std::uint16_t id)
    : link_(std::move(link)), request_(nbstatRequest(id)) {}

NbProber::~NbProber() {
    // Tasks end with the run; a prober dropped before its results still waits for them.
    if (ctx_) ctx_->cancel();
    if (reader_.joinable()) reader_.join();
    if (ticker_.joinable()) ticker_.join();
}

void NbProber::query(IPv4 ip) {
    if (ctx_ && ctx_->done()) return;
    std::lock_guard lock(mu_);
    if (ctx_ && !sock_.valid()) return;
    std::string key = ipv4Text(ip);
    if (q_.contains(key) || q_.size() >= kNetBIOSMaxAddrs) return;
    q_[key] = Query{ip, link_->now(), 1, false, {}};
    link_->send(ip, request_);
}

void NbProber::handle(ByteView pkt, IPv4 src) {
    NbStatus st = parseNBSTAT(pkt);
    if (!st.ok) return;
    std::lock_guard lock(mu_);
    auto it = q_.find(ipv4Text(src));
    if (it == q_.end() || it->second.got) return;
    it->second.got = true;
    it->second.info = NbInfo{st.name, st.group};
}

void NbProber::tick(Clock::time_point now) {
    std::lock_guard lock(mu_);
    for (auto& [key, q] : q_) {
        if (q.got || q.tries >= kNetBIOSMaxTries || now - q.sent <= kNetBIOSRetryAfter) continue;
        ++q.tries;
        q.sent = now;
        link_->send(q.ip, request_);
    }
}

std::map<std::string, NbInfo> NbProber::answered() const {
    std::lock_guard lock(mu_);
    std::map<std::string, NbInfo> out;
    for (const auto& [key, q] : q_)
        if (q.got) out[key] = q.info;
    return out;
}

std::map<std::string, NbInfo> NbProber::results() {
    if (reader_.joinable()) reader_.join();
    if (ticker_.joinable()) ticker_.join();
    {
        // Both senders' tasks are over and the scan asks no more: the socket can go.
        std::lock_guard lock(mu_);
        sock_.close();
    }
    return answered();
}

void NbProber::startTasks(const ContextPtr& ctx, Socket sock, std::vector<IfaceNet> nets) {
    ctx_ = ctx;
    nets_ = std::move(nets);
    sock_ = std::move(sock);
    int fd = sock_.fd();
    reader_ =
        std::thread([this, fd] { readPackets(*ctx_, fd, nets_, [this](ByteView d, IPv4 src) { handle(d, src); }); });
    ticker_ = std::thread([this] {
        while (ctx_->sleepFor(kNetBIOSTick)) tick(link_->now());
    });
}

std::shared_ptr<NbProber> startNetBIOS(const ProbeRun& run) {
    Socket sock = openUDP();
    if (!sock.valid()) return nullptr;
    // The socket stays open until results() (after the run), so that a late query never
    // writes to a descriptor number that something else has reused.
    auto p = std::make_shared<NbProber>(std::make_shared<SocketLink>(sock.fd()), randUint16());
    p->startTasks(run.ctx, std::move(sock), run.nets);
    return p;
}

}  // namespace vd::discovery
