#pragma once
// Every user-visible text is a Korean source text, translated at the moment it is produced.

#include <charconv>
#include <concepts>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "environment.h"
#include "languages.h"  // kLanguageTable, kLanguages, kFallbackLanguage: from locales/languages.json

namespace vd::i18n {

// Init chooses by the environment: VD_LANG, else the system's language. Tests only, and only
// in builds other than Release: VD_TEST_LOCALE_FILE names a locale file read in place of the
// chosen language's built-in one (the pseudo-language of the page tests).
std::string Init(const Environment& env);  // chooses the language and activates it
std::string Set(std::string_view);         // activates a language; answers the code activated
std::string Lang();                        // the active language code
std::string JSON();                        // the active locale file's bytes, "{}" for Korean
// A system's language tag ("de_AT.UTF-8", "zh-Hant-TW") as a code of the table: the entry of
// its language (the first part, two letters), among several the one a later part names in its
// subtags, else the first; kFallbackLanguage when the table has none.
std::string Normalize(std::string_view tag);
// The table's entry of a code; null when the code is not in it.
const Language* findLanguage(std::string_view code);
// LANGUAGE's first entry, else the first of LC_ALL, LC_MESSAGES, LANG that names a locale
// other than C or POSIX; "en" when none does.
std::string systemLanguage(const Environment& env);

// Arguments are turned into their plain text form: text as is, numbers in decimal, and
// anything with a message() (an Error) by that message.
namespace detail {
inline std::string toText(std::string_view s) { return std::string(s); }
inline std::string toText(const char* s) { return s; }
inline std::string toText(const std::string& s) { return s; }
template <typename N>
requires std::is_arithmetic_v<N> std::string toText(N n) {
    if constexpr (std::is_same_v<N, bool>)
        return n ? "true" : "false";
    else if constexpr (std::is_same_v<N, char>)
        return std::string(1, n);
    else if constexpr (std::is_floating_point_v<N>) {
        // Shortest form that reads back the same (1.5, not 1.500000).
        char buf[64];
        auto r = std::to_chars(buf, buf + sizeof buf, n);
        return std::string(buf, r.ptr);
    } else
        return std::to_string(n);
}
template <typename E>
requires requires(const E& e) {
    { e.message() } -> std::convertible_to<std::string>;
}
std::string toText(const E& e) { return e.message(); }
}  // namespace detail

std::string formatArgs(std::string_view text, const std::vector<std::string>& args);
// "반드렐을(를)" -> "반드렐을": both-forms particles after a Hangul word, chosen.
std::string chooseParticles(std::string text);
std::string translate(std::string_view text);

// Placeholders "{0}", "{1}"... filled in turn, without translation.
template <typename... A>
std::string Format(std::string_view text, const A&... args) {
    return formatArgs(text, std::vector<std::string>{detail::toText(args)...});
}

// Translation by exact lookup, then Format.
template <typename... A>
std::string T(std::string_view text, const A&... args) {
    return formatArgs(translate(text), std::vector<std::string>{detail::toText(args)...});
}

}  // namespace vd::i18n
