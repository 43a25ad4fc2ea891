// parseDNS on a realistic printer answer, the browser's packet handling, and the merge.

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

#include "dns.h"
#include "mdns.h"
#include "merge.h"

namespace {

using namespace vd::discovery;

// Writes names with compression the way responders do: a suffix seen before becomes a pointer.
class Writer {
public:
    Bytes b;
    std::map<std::string, std::size_t> seen;

    void u8(unsigned v) { b.push_back(static_cast<std::uint8_t>(v)); }
    void u16(unsigned v) {
        u8(v >> 8);
        u8(v & 0xFF);
    }
    void u32(unsigned v) {
        u16(v >> 16);
        u16(v & 0xFFFF);
    }
    void name(const Labels& ls) {
        for (std::size_t i = 0; i < ls.size(); ++i) {
            std::string key = nameKey(Labels(ls.begin() + static_cast<std::ptrdiff_t>(i), ls.end()));
            if (auto it = seen.find(key); it != seen.end()) {
                u16(0xC000 | static_cast<unsigned>(it->second));
                return;
            }
            seen[key] = b.size();
            u8(static_cast<unsigned>(ls[i].size()));
            b.insert(b.end(), ls[i].begin(), ls[i].end());
        }
        u8(0);
    }
    template <typename F>
    void rr(const Labels& owner, unsigned type, unsigned cls, F rdata) {
        name(owner);
        u16(type);
        u16(cls);
        u32(4500);
        std::size_t at = b.size();
        u16(0);
        rdata();
        std::size_t len = b.size() - at - 2;
        b[at] = static_cast<std::uint8_t>(len >> 8);
        b[at + 1] = static_cast<std::uint8_t>(len & 0xFF);
    }
};

// One answer as a network printer sends it: _ipp, _uscan and _http with their SRV, TXT and A.
Bytes printerAnswer() {
    Writer w;
    w.u16(0);
    w.u16(0x8400);
    w.u16(0);
    w.u16(3);
    w.u16(0);
    w.u16(7);
    Labels host{"BRW1C2B3D4E5F6A", "local"};
    struct Svc {
        const char* type;
        unsigned port;
        std::vector<std::string> txt;
    };
    const std::vector<Svc> svcs{
        {"_ipp",
         631,
         {"txtvers=1",
          "qtotal=1",
          "pdl=application/octet-stream,image/urf,image/jpeg,image/pwg-raster",
          "rp=ipp/print",
          "ty=Brother HL-L2350DW series",
          "product=(Brother HL-L2350DW series)",
          "adminurl=http://BRW1C2B3D4E5F6A.local./net/net/airprint.html",
          "priority=25",
          "usb_MFG=Brother",
          "usb_MDL=HL-L2350DW series",
          "usb_CMD=PJL,PCL,PCLXL,URF",
          "Color=F",
          "Copies=T",
          "Duplex=T",
          "note=Office second floor",
          "PaperMax=legal-A4",
          "URF=SRGB24,W8,CP1,IS4-1,MT1-3-4-5-8,OB10,PQ4,RS300-600,V1.4",
          "UUID=e3248000-80ce-11db-8000-1c2b3d4e5f6a",
          "TLS=1.2",
          "kind=document,envelope,label,postcard"}},
        {"_uscan",
         80,
         {"txtvers=1", "ty=Brother HL-L2350DW series", "rs=eSCL", "vers=2.63", "representation=/icons/device.png",
          "pdl=application/pdf,image/jpeg", "cs=grayscale,color", "is=platen,adf", "duplex=T",
          "UUID=e3248000-80ce-11db-8000-1c2b3d4e5f6a"}},
        {"_http", 80, {"path=/"}},
    };
    const std::string inst = "Brother HL-L2350DW series";
    for (const auto& s : svcs)
        w.rr({s.type, "_tcp", "local"}, kTypePTR, 1, [&] { w.name({inst, s.type, "_tcp", "local"}); });
    for (const auto& s : svcs) {
        Labels full{inst, s.type, "_tcp", "local"};
        w.rr(full, kTypeSRV, 0x8001, [&] {
            w.u16(0);
            w.u16(0);
            w.u16(s.port);
            w.name(host);
        });
        w.rr(full, kTypeTXT, 0x8001, [&] {
            for (const auto& t : s.txt) {
                w.u8(static_cast<unsigned>(t.size()));
                w.b.insert(w.b.end(), t.begin(), t.end());
            }
        });
    }
    w.rr(host, kTypeA, 0x8001, [&] { w.u32(0xC0A8011E); });
    return w.b;
}

void BM_ParseDNS(benchmark::State& state) {
    Bytes pkt = printerAnswer();
    for (auto _ : state) {
        auto r = parseDNS(pkt);
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(pkt.size()));
    state.counters["packet_bytes"] = static_cast<double>(pkt.size());
}
BENCHMARK(BM_ParseDNS);

// The whole per-packet work of the browser: parse, then the cache update under the lock.
void BM_MdnsHandle(benchmark::State& state) {
    Bytes pkt = printerAnswer();
    MdnsState st([] { return std::uint16_t(1); });
    for (auto _ : state) st.handle(pkt, 0xC0A8011E);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MdnsHandle);

// A busy office: per device a scan finding, and an mDNS or beacon finding for some.
std::vector<Finding> officeFindings(int devices) {
    std::vector<Finding> out;
    for (int i = 0; i < devices; ++i) {
        std::string ip = "192.168." + std::to_string(1 + i / 250) + "." + std::to_string(1 + i % 250);
        Finding scan{.ip = ip, .ports = {445, 139}, .netbios = true};
        scan.name = "PC-" + std::to_string(i);
        scan.namePrio = 2;
        out.push_back(scan);
        if (i % 3 == 0) {
            Finding m{.ip = ip,
                      .fromReply = true,
                      .name = "Printer " + std::to_string(i),
                      .namePrio = 4,
                      .kinds = {"printer"}};
            m.services.push_back(Service{.type = "ipp", .name = m.name, .port = 631, .txt = {{"rp", "ipp/print"}}});
            out.push_back(m);
        }
        if (i % 5 == 0) {
            Finding b{.ip = ip,
                      .fromReply = true,
                      .name = "Peer " + std::to_string(i),
                      .namePrio = 6,
                      .kinds = {"vandrel", "computer"}};
            b.services.push_back(Service{.type = "vandrel", .port = 8270});
            out.push_back(b);
        }
    }
    return out;
}

void BM_Merge(benchmark::State& state) {
    auto findings = officeFindings(static_cast<int>(state.range(0)));
    IfaceNet n;
    n.ip = 0xC0A80102;
    n.mask = 0xFFFF0000;
    n.network = 0xC0A80000;
    n.net = LocalNet{"eth0", "192.168.1.2", 16, "192.168.255.255", true};
    std::vector<IfaceNet> nets{n};
    for (auto _ : state) {
        auto devs = mergeFindingsOpt(findings, nets, false);
        benchmark::DoNotOptimize(devs);
    }
    state.counters["findings"] = static_cast<double>(findings.size());
}
BENCHMARK(BM_Merge)->Arg(100)->Arg(250);

}  // namespace
