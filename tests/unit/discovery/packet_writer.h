#pragma once
// Writes DNS packets byte by byte for the tests: names uncompressed, pointers by hand.

#include <string_view>

#include "dns.h"

namespace vd::discovery::testing {

// A tiny packet writer for the tests: names are written uncompressed unless a pointer is asked for.
struct Pkt {
    Bytes b;
    Pkt& u8(unsigned v) {
        b.push_back(static_cast<std::uint8_t>(v));
        return *this;
    }
    Pkt& u16(unsigned v) { return u8(v >> 8).u8(v & 0xFF); }
    Pkt& u32(unsigned v) { return u16(v >> 16).u16(v & 0xFFFF); }
    Pkt& raw(std::string_view s) {
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    Pkt& name(const Labels& ls) {
        for (const auto& l : ls) u8(static_cast<unsigned>(l.size())).raw(l);
        return u8(0);
    }
    Pkt& header(unsigned id, unsigned flags, unsigned qd, unsigned an, unsigned ns, unsigned ar) {
        return u16(id).u16(flags).u16(qd).u16(an).u16(ns).u16(ar);
    }
    // A record whose rdata is written by fn; the length is patched in afterwards.
    template <typename F>
    Pkt& rr(const Labels& owner, unsigned type, unsigned cls, unsigned ttl, F fn) {
        name(owner).u16(type).u16(cls).u32(ttl);
        std::size_t lenAt = b.size();
        u16(0);
        fn(*this);
        std::size_t len = b.size() - lenAt - 2;
        b[lenAt] = static_cast<std::uint8_t>(len >> 8);
        b[lenAt + 1] = static_cast<std::uint8_t>(len & 0xFF);
        return *this;
    }
};

}  // namespace vd::discovery::testing
