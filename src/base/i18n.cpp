#include "i18n.h"
#include <array>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <shared_mutex>
#include <unordered_map>

#include "embedded.h"
#include "text.h"

namespace vd::i18n {

namespace {

struct State {
    std::shared_mutex mu;
    std::string code{kSourceLanguage};
    std::unordered_map<std::string, std::string> dict;
    std::string raw;  // empty when there is no dictionary
};

State& state() {
    static State s;
    return s;
}

}  // namespace

std::string systemLanguage(const Environment& env) {
    if (const auto& lang = env.language; !lang.empty()) return lang.substr(0, lang.find(':'));
    for (const std::string* v : {&env.lcAll, &env.lcMessages, &env.lang}) {
        if (v->empty() || *v == "C" || *v == "POSIX" || v->starts_with("C.")) continue;
        return *v;
    }
    return "en";
}

std::string Normalize(std::string_view tag) {
    std::string t(trimSpace(tag));
    t = t.substr(0, t.find_first_of(".@"));
    for (char& c : t) {
        if (c == '_')
            c = '-';
        else if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    std::vector<std::string> parts;
    for (std::size_t start = 0;;) {
        auto dash = t.find('-', start);
        parts.push_back(t.substr(start, dash == std::string::npos ? std::string::npos : dash - start));
        if (dash == std::string::npos) break;
        start = dash + 1;
    }
    const std::string& first = parts[0];
    if (first.size() != 2 || !std::isalpha(static_cast<unsigned char>(first[0])) ||
        !std::isalpha(static_cast<unsigned char>(first[1])))
        return std::string(kFallbackLanguage);
    auto ofLanguage = [&first](const Language& l) { return l.code.substr(0, l.code.find('-')) == first; };
    auto namedBy = [](const Language& l, std::string_view part) {
        for (auto word : split(l.subtags, ' ')) {
            if (!word.empty() && word == part) return true;
        }
        return false;
    };
    for (std::size_t i = 1; i < parts.size(); ++i) {
        for (const auto& l : kLanguageTable) {
            if (ofLanguage(l) && namedBy(l, parts[i])) return std::string(l.code);
        }
    }
    for (const auto& l : kLanguageTable) {
        if (ofLanguage(l)) return std::string(l.code);
    }
    return std::string(kFallbackLanguage);
}

const Language* findLanguage(std::string_view code) {
    for (const auto& l : kLanguageTable) {
        if (l.code == code) return &l;
    }
    return nullptr;
}

namespace {

// Decodes a locale file; nothing when it is not one object of texts.
std::optional<std::unordered_map<std::string, std::string>> decode(std::string_view bytes) {
    auto j = nlohmann::json::parse(bytes, nullptr, false);
    if (!j.is_object()) return std::nullopt;
    std::unordered_map<std::string, std::string> dict;
    for (auto it = j.begin(); it != j.end(); ++it) {
        if (!it.value().is_string()) return std::nullopt;
        dict.emplace(it.key(), it.value().get<std::string>());
    }
    return dict;
}

void install(std::string code, std::unordered_map<std::string, std::string> dict, std::string raw) {
    auto& s = state();
    std::unique_lock lock(s.mu);
    s.code = std::move(code);
    s.dict = std::move(dict);
    s.raw = std::move(raw);
}

#ifdef VD_TEST_SEAMS
// Page tests run the program with a generated pseudo-language (every text wrapped in marks)
// in place of the chosen language's dictionary, so that the server's own texts and the
// page's show the same marks. Builds for packaging leave this out.
void useTestLocale(const std::string& path) {
    if (path.empty() || Lang() == kSourceLanguage) return;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return;
    std::string bytes;
    char buf[65536];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) bytes.append(buf, n);
    std::fclose(f);
    if (auto dict = decode(bytes)) install(Lang(), std::move(*dict), std::move(bytes));
}
#endif

}  // namespace

std::string Set(std::string_view code) {
    const Language* lang = findLanguage(code);
    if (lang == nullptr) lang = findLanguage(kFallbackLanguage);
    std::string c(lang->code);
    std::unordered_map<std::string, std::string> dict;
    std::string raw;
    if (!lang->dictionary.empty()) {
        if (auto bytes = embeddedFile(lang->dictionary)) {
            if (auto d = decode(*bytes)) {
                dict = std::move(*d);
                raw = std::string(*bytes);
            }
        }
    }
    install(c, std::move(dict), std::move(raw));
    return c;
}

std::string Init(const Environment& env) {
    std::string tag = env.vdLang;
    if (tag.empty()) tag = systemLanguage(env);
    std::string code = Set(Normalize(tag));
#ifdef VD_TEST_SEAMS
    useTestLocale(env.testLocaleFile);
#endif
    return code;
}

std::string Lang() {
    auto& s = state();
    std::shared_lock lock(s.mu);
    return s.code;
}

std::string JSON() {
    auto& s = state();
    std::shared_lock lock(s.mu);
    return s.raw.empty() ? std::string("{}") : s.raw;
}

std::string translate(std::string_view text) {
    auto& s = state();
    std::shared_lock lock(s.mu);
    if (auto it = s.dict.find(std::string(text)); it != s.dict.end() && !it->second.empty()) return it->second;
    return std::string(text);
}

namespace {

struct ParticlePair {
    std::string_view written, afterConsonant, afterVowel;
    bool roRule;  // 으로: ㄹ reads as a vowel
};
constexpr std::array<ParticlePair, 6> kParticlePairs = {{{"을(를)", "을", "를", false},
                                                         {"이(가)", "이", "가", false},
                                                         {"은(는)", "은", "는", false},
                                                         {"과(와)", "과", "와", false},
                                                         {"(으)로", "으로", "로", true},
                                                         {"(이)라는", "이라는", "라는", false}}};

// The last Hangul syllable before pos, past quotes and closing brackets; 0 when the word
// there is not Hangul (the page chooses those from its table of readings).
char32_t hangulBefore(std::string_view s, std::size_t pos) {
    while (pos > 0) {
        unsigned char c = static_cast<unsigned char>(s[pos - 1]);
        if (c == '\'' || c == '"' || c == ')' || c == ']') {
            --pos;
            continue;
        }
        // “ ” ‘ ’ are three bytes: E2 80 9C..9D / 98..99.
        if (pos >= 3 && static_cast<unsigned char>(s[pos - 3]) == 0xE2 &&
            static_cast<unsigned char>(s[pos - 2]) == 0x80) {
            pos -= 3;
            continue;
        }
        break;
    }
    if (pos < 3) return 0;
    auto b0 = static_cast<unsigned char>(s[pos - 3]), b1 = static_cast<unsigned char>(s[pos - 2]),
         b2 = static_cast<unsigned char>(s[pos - 1]);
    if ((b0 & 0xF0) != 0xE0) return 0;
    char32_t cp = (static_cast<char32_t>(b0 & 0x0F) << 12) | (static_cast<char32_t>(b1 & 0x3F) << 6) | (b2 & 0x3F);
    return cp >= 0xAC00 && cp <= 0xD7A3 ? cp : 0;
}

// How a word ends when read: 'c' a consonant, 'l' ㄹ, 'v' a vowel. Latin words by the page's
// table of readings (web/js/core/korean.js, between its markers), else by their ending.
using Readings = std::unordered_map<std::string, char>;
const Readings& readings() {
    static const Readings table = [] {
        Readings r;
        auto file = embeddedFile("web/js/core/korean.js");
        if (!file) return r;
        std::string_view f = *file;
        auto b = f.find("// READINGS-BEGIN"), e = f.find("// READINGS-END");
        if (b == std::string_view::npos || e == std::string_view::npos) return r;
        auto open = f.find('{', b), close = f.rfind('}', e);
        if (open == std::string_view::npos || close == std::string_view::npos || close < open) return r;
        auto j = nlohmann::json::parse(f.substr(open, close - open + 1), nullptr, false);
        if (!j.is_object()) return r;
        for (auto& [k, v] : j.items()) r[k] = v.is_string() ? 'l' : v.is_boolean() && v.get<bool>() ? 'c' : 'v';
        return r;
    }();
    return table;
}

char latinEnd(std::string word) {
    std::string lower;
    for (char c : word) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const auto& table = readings();
    if (auto it = table.find(lower); it != table.end()) return it->second;
    bool caps = word.size() >= 2 && std::all_of(word.begin(), word.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
    if (caps) {
        char last = word.back();
        return last == 'L' || last == 'R' ? 'l' : last == 'M' || last == 'N' ? 'c' : 'v';
    }
    if (auto dash = lower.rfind('-'); dash != std::string::npos && dash + 1 < lower.size()) {
        lower = lower.substr(dash + 1);
        if (auto it = table.find(lower); it != table.end()) return it->second;
    }
    if (!lower.empty() && std::isdigit(static_cast<unsigned char>(lower.back()))) {
        std::size_t d = lower.size();
        while (d > 0 && std::isdigit(static_cast<unsigned char>(lower[d - 1]))) --d;
        std::string num = lower.substr(d);
        if (num.back() == '0') return 'c';  // 영, 십, 백, 천, 만
        static constexpr std::string_view kDigits = "?lvcvvcllv";
        return kDigits[static_cast<std::size_t>(num.back() - '0')];
    }
    auto ends = [&](std::string_view s) { return lower.ends_with(s); };
    if (ends("ng") || ends("m") || ends("n")) return 'c';
    if (ends("l")) return 'l';
    if (ends("ck") || ends("k") || ends("c") || ends("p")) return 'c';
    if (ends("g"))
        return lower.size() >= 2 && std::string_view("aeiou").find(lower[lower.size() - 2]) != std::string_view::npos
                   ? 'v'
                   : 'c';
    if (lower.size() >= 3 && lower.back() == 'e' &&
        std::string_view("aeiou").find(lower[lower.size() - 3]) == std::string_view::npos) {
        char c = lower[lower.size() - 2];
        if (c == 'm' || c == 'n') return 'c';
        if (c == 'l') return 'l';
    }
    return 'v';
}

// The reading's end of the word before pos, past quotes and closing brackets; 0 unknown.
char endBefore(std::string_view s, std::size_t pos) {
    if (char32_t cp = hangulBefore(s, pos)) {
        unsigned jong = static_cast<unsigned>(cp - 0xAC00) % 28;
        return jong == 0 ? 'v' : jong == 8 ? 'l' : 'c';
    }
    while (pos > 0 && (s[pos - 1] == '\'' || s[pos - 1] == '"' || s[pos - 1] == ')' || s[pos - 1] == ']')) --pos;
    while (pos >= 3 && static_cast<unsigned char>(s[pos - 3]) == 0xE2 && static_cast<unsigned char>(s[pos - 2]) == 0x80)
        pos -= 3;
    std::size_t start = pos;
    auto wordChar = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '+'; };
    while (start > 0 && wordChar(s[start - 1])) --start;
    if (start == pos) return 0;
    std::string word(s.substr(start, pos - start));
    while (!word.empty() && !std::isalnum(static_cast<unsigned char>(word.front()))) word.erase(0, 1);
    if (word.empty()) return 0;
    return latinEnd(word);
}

}  // namespace

// Korean texts write both forms of a particle after a placeholder ("{0}을(를)"); the word
// that fills it decides which one is read.
std::string chooseParticles(std::string text) {
    for (const auto& p : kParticlePairs) {
        std::size_t pos = 0;
        while ((pos = text.find(p.written, pos)) != std::string::npos) {
            char end = endBefore(text, pos);
            if (end == 0) {
                pos += p.written.size();
                continue;
            }
            bool consonant = end == 'c' || (end == 'l' && !p.roRule);
            std::string_view pick = consonant ? p.afterConsonant : p.afterVowel;
            text.replace(pos, p.written.size(), pick);
            pos += pick.size();
        }
    }
    return text;
}

std::string formatArgs(std::string_view text, const std::vector<std::string>& args) {
    std::string out(text);
    bool filled = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string ph = "{" + std::to_string(i) + "}";
        std::string next;
        std::size_t pos = 0;
        for (;;) {
            auto hit = out.find(ph, pos);
            if (hit == std::string::npos) {
                next.append(out, pos, std::string::npos);
                break;
            }
            next.append(out, pos, hit - pos);
            next += args[i];
            pos = hit + ph.size();
            filled = true;
        }
        out = std::move(next);
    }
    // Only a filled placeholder leaves a choice to make; a text without one stays as written.
    return filled ? chooseParticles(std::move(out)) : out;
}

}  // namespace vd::i18n
