#include "i18n.h"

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
    std::string code = "ko";
    std::unordered_map<std::string, std::string> dict;
    std::string raw;  // empty when there is no dictionary
};

State& state() {
    static State s;
    return s;
}

}  // namespace

std::string systemLanguage() {
    if (auto lang = envOr("LANGUAGE"); !lang.empty()) return lang.substr(0, lang.find(':'));
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        std::string v = envOr(name);
        if (v.empty() || v == "C" || v == "POSIX" || v.starts_with("C.")) continue;
        return v;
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
        return "en";
    if (first == "de" || first == "es" || first == "fr" || first == "ja" || first == "ko") return first;
    if (first == "pt") return "pt-BR";
    if (first == "zh") {
        for (std::size_t i = 1; i < parts.size(); ++i) {
            const auto& p = parts[i];
            if (p == "tw" || p == "hk" || p == "mo" || p == "hant") return "zh-Hant";
            if (p == "cn" || p == "sg" || p == "my" || p == "hans") return "zh-Hans";
        }
        return "zh-Hans";
    }
    return "en";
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
void useTestLocale() {
    std::string path = envOr(kEnvTestLocale);
    if (path.empty() || Lang() == "ko") return;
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
    std::string c = "en";
    for (auto l : kLanguages) {
        if (l == code) c = std::string(l);
    }
    std::unordered_map<std::string, std::string> dict;
    std::string raw;
    if (c != "ko") {
        if (auto bytes = embeddedFile("locales/" + c + ".json")) {
            if (auto d = decode(*bytes)) {
                dict = std::move(*d);
                raw = std::string(*bytes);
            }
        }
    }
    install(c, std::move(dict), std::move(raw));
    return c;
}

std::string Init() {
    std::string tag = envOr(kEnvLang);
    if (tag.empty()) tag = systemLanguage();
    std::string code = Set(Normalize(tag));
#ifdef VD_TEST_SEAMS
    useTestLocale();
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

std::string formatArgs(std::string_view text, const std::vector<std::string>& args) {
    std::string out(text);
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
        }
        out = std::move(next);
    }
    return out;
}

}  // namespace vd::i18n
