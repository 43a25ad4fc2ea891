#include "firewall_rules.h"

#include <algorithm>
#include <charconv>

#include "text.h"

namespace vd::app {

namespace {

constexpr int kSmbPort = 445;

bool readInt(std::string_view t, int& v) {
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    return ec == std::errc() && p == t.data() + t.size();
}

// "445", "400-500", "{ 139, 445 }" (already split into words, braces and commas dropped).
bool portSpecHas(std::string_view spec, int port) {
    auto dash = spec.find('-');
    int lo = 0, hi = 0;
    if (dash == std::string_view::npos) {
        if (spec == "microsoft-ds") return port == kSmbPort;
        if (!readInt(spec, lo)) return false;
        hi = lo;
    } else if (!readInt(spec.substr(0, dash), lo) || !readInt(spec.substr(dash + 1), hi)) {
        return false;
    }
    return lo <= port && port <= hi;
}

// The words of a rule, with braces and commas as their own separators dropped.
std::vector<std::string> ruleWords(std::string_view line) {
    std::string s(line);
    for (char& c : s) {
        if (c == '{' || c == '}' || c == ',') c = ' ';
    }
    std::vector<std::string> out;
    for (auto w : spaceWords(s)) out.emplace_back(w);
    return out;
}

bool isVerdict(std::string_view w) { return w == "accept" || w == "drop" || w == "reject"; }

bool isKeyword(std::string_view w) {
    static constexpr std::string_view kWords[] = {"tcp",    "udp",  "th",      "sctp",    "dport",   "sport",   "ct",
                                                  "state",  "meta", "l4proto", "iif",     "iifname", "counter", "log",
                                                  "accept", "drop", "reject",  "ip",      "ip6",     "saddr",   "daddr",
                                                  "limit",  "with", "comment", "packets", "bytes"};
    return std::find(std::begin(kWords), std::end(kWords), w) != std::end(kWords);
}

enum class Match { no, yes };

// Whether a rule's conditions take a new TCP connection to 445 arriving on a LAN interface.
Match ruleMatches(const std::vector<std::string>& w) {
    for (std::size_t i = 0; i < w.size(); ++i) {
        const std::string& k = w[i];
        if (isVerdict(k)) break;  // what follows ("reject with icmp ...") is no condition
        if ((k == "udp" || k == "sctp") && i + 1 < w.size() && (w[i + 1] == "dport" || w[i + 1] == "sport"))
            return Match::no;
        if ((k == "tcp" || k == "th") && i + 1 < w.size() && w[i + 1] == "dport") {
            bool any = false;
            std::size_t j = i + 2;
            for (; j < w.size() && !isKeyword(w[j]); ++j) any = any || portSpecHas(w[j], kSmbPort);
            if (!any) return Match::no;
            i = j - 1;
        } else if (k == "meta" && i + 2 < w.size() && w[i + 1] == "l4proto") {
            if (w[i + 2] != "tcp" && w[i + 2] != "6") return Match::no;
            i += 2;
        } else if (k == "ct" && i + 1 < w.size() && w[i + 1] == "state") {
            bool isNew = false;
            std::size_t j = i + 2;
            for (; j < w.size() && !isKeyword(w[j]); ++j) isNew = isNew || w[j] == "new";
            if (!isNew) return Match::no;
            i = j - 1;
        } else if ((k == "iif" || k == "iifname") && i + 1 < w.size()) {
            std::string_view name = w[i + 1];
            if (name.size() >= 2 && name.front() == '"') name = name.substr(1, name.size() - 2);
            if (name == "lo") return Match::no;
            ++i;
        } else if (k == "icmp" || k == "icmpv6" || k == "jump" || k == "goto") {
            return Match::no;
        }
    }
    return Match::yes;
}

struct ChainState {
    std::string name{};
    bool inputHook = false;
    bool policyDrop = false;
    bool decided = false;
    bool blocked = false;
};

}  // namespace

bool ufwConfEnabled(std::string_view conf) {
    bool on = false;
    for (const auto& raw : splitLines(conf)) {
        std::string_view l = trimSpace(raw);
        if (l.empty() || l.front() == '#' || !l.starts_with("ENABLED")) continue;
        auto eq = l.find('=');
        if (eq == std::string_view::npos || trimSpace(l.substr(0, eq)) != "ENABLED") continue;
        std::string v(trimSpace(l.substr(eq + 1)));
        std::erase(v, '"');
        std::erase(v, '\'');
        on = toLowerAscii(v) == "yes";  // the last one wins, as the shell reads it
    }
    return on;
}

std::vector<NftBlock> nftBlocksSamba(std::string_view ruleset) {
    std::vector<NftBlock> out;
    std::string family, table;
    ChainState chain;
    bool inChain = false;
    auto endChain = [&] {
        if (inChain && chain.inputHook && (chain.blocked || (!chain.decided && chain.policyDrop)))
            out.push_back({family, table, chain.name});
        inChain = false;
    };
    for (const auto& raw : splitLines(ruleset)) {
        std::string_view l = trimSpace(raw);
        if (l.empty() || l.front() == '#') continue;
        auto w = spaceWords(l);
        if (w[0] == "table" && w.size() >= 3) {
            endChain();
            family = std::string(w[1]);
            table = std::string(w[2]);
            continue;
        }
        if (w[0] == "chain" && w.size() >= 2) {
            endChain();
            chain = ChainState{.name = std::string(w[1])};
            inChain = true;
            continue;
        }
        if (!inChain) continue;
        if (l == "}") {
            endChain();
            continue;
        }
        if (w[0] == "type") {
            chain.inputHook = l.find("hook input") != std::string_view::npos;
            chain.policyDrop = l.find("policy drop") != std::string_view::npos;
            continue;
        }
        if (w[0] == "policy") {
            chain.policyDrop = l.find("drop") != std::string_view::npos;
            continue;
        }
        if (chain.decided || !chain.inputHook) continue;
        auto words = ruleWords(l);
        auto verdict = std::find_if(words.begin(), words.end(), [](const std::string& x) { return isVerdict(x); });
        if (verdict == words.end()) continue;
        if (ruleMatches(words) == Match::no) continue;
        chain.decided = true;
        chain.blocked = *verdict != "accept";
    }
    endChain();
    return out;
}

bool nftNameSafe(std::string_view name) {
    return !name.empty() && name.size() <= 64 && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
               c == '.';
    });
}

}  // namespace vd::app
