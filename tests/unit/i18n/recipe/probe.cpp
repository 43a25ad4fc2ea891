// language_probe TAG LANG-VALUE KEY: what the language table makes of a language. Prints, one a
// line: Normalize(TAG); the language Init chooses with LANG=LANG-VALUE; the browser locale the
// session sends the page for it (the frame's apiSession looks it up the same way); KEY
// translated; the supported codes.

#include <cstdio>
#include <string>

#include "environment.h"
#include "i18n.h"

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    std::printf("%s\n", vd::i18n::Normalize(argv[1]).c_str());
    std::string chosen = vd::i18n::Init(vd::environmentFrom({{"LANG", argv[2]}}));
    std::printf("%s\n", chosen.c_str());
    const vd::i18n::Language* entry = vd::i18n::findLanguage(chosen);
    std::printf("%s\n", entry != nullptr ? std::string(entry->locale).c_str() : "");
    std::printf("%s\n", vd::i18n::T(argv[3]).c_str());
    std::string codes;
    for (auto code : vd::i18n::kLanguages) codes += std::string(code) + " ";
    std::printf("%s\n", codes.c_str());
    return 0;
}
