// The command line: three options and --version, help texts in the user's language.

#include <charconv>

#include "options.h"

#include "i18n.h"
#include "product.h"

namespace vd::app {

namespace {

struct OptionDef {
    std::string_view name;
    bool flag;
    std::string_view help;
};

constexpr OptionDef kOptions[] = {
    {"after-update", false, "업데이트 뒤 예전 프로그램이 끝나기를 기다림(내부용)"},
    {"no-browser", true, "시작할 때 관리 창을 열지 않음(개발용)"},
    {"no-tray", true, "알림 영역(메뉴 막대) 아이콘을 표시하지 않음"},
};
constexpr std::string_view kVersionHelp = "버전을 표시하고 끝냄";
constexpr std::string_view kHelpHelp = "이 도움말을 표시하고 끝냄";

bool parseBool(std::string_view v, bool& out) {
    if (v == "1" || v == "t" || v == "T" || v == "true" || v == "TRUE" || v == "True") return out = true, true;
    if (v == "0" || v == "f" || v == "F" || v == "false" || v == "FALSE" || v == "False") return out = false, true;
    return false;
}

bool parseInt(std::string_view v, long long& out) {
    if (!v.empty() && v.front() == '+') v.remove_prefix(1);
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
    return ec == std::errc() && end == v.data() + v.size() && !v.empty();
}

}  // namespace

std::string usage(std::string_view program) {
    using i18n::T;
    std::string u = T("사용법: {0} [옵션]", std::string(program)) + "\n";
    for (const auto& o : kOptions) {
        u += "  --" + std::string(o.name) + (o.flag ? "" : " int") + "\n";
        u += "        " + T(o.help) + (o.flag ? "" : " " + T("(기본값 {0})", "0")) + "\n";
    }
    u += "  --version\n        " + T(kVersionHelp) + "\n";
    u += "  --help\n        " + T(kHelpHelp) + "\n";
    return u;
}

std::string versionText() { return std::string(kProductName) + " " + std::string(kVersion) + "\n"; }

ParsedOptions parseOptions(const std::vector<std::string>& args, std::string& errorOut) {
    ParsedOptions res;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view a = args[i];
        if (a.size() < 2 || a[0] != '-') break;  // the first plain word ends the options
        std::string_view body = a.substr(a[1] == '-' ? 2 : 1);
        if (a == "--") break;
        if (body.empty() || body[0] == '-' || body[0] == '=') {
            errorOut = "bad flag syntax: " + std::string(a);
            res.exit = true, res.status = 2;
            return res;
        }
        std::string_view name = body, value;
        bool hasValue = false;
        if (auto eq = body.find('='); eq != std::string_view::npos) {
            name = body.substr(0, eq), value = body.substr(eq + 1), hasValue = true;
        }
        if (name == "h" || name == "help") {
            res.exit = true, res.status = 0;
            return res;
        }
        if (name == "version") {
            res.exit = true, res.status = 0, res.version = true;
            return res;
        }
        const OptionDef* def = nullptr;
        for (const auto& o : kOptions) {
            if (o.name == name) def = &o;
        }
        if (def == nullptr) {
            errorOut = "flag provided but not defined: -" + std::string(name);
            res.exit = true, res.status = 2;
            return res;
        }
        if (def->flag) {
            bool v = true;
            if (hasValue && !parseBool(value, v)) {
                errorOut = "invalid boolean value \"" + std::string(value) + "\" for -" + std::string(name);
                res.exit = true, res.status = 2;
                return res;
            }
            (name == "no-browser" ? res.options.noBrowser : res.options.noTray) = v;
            continue;
        }
        if (!hasValue) {
            if (i + 1 >= args.size()) {
                errorOut = "flag needs an argument: -" + std::string(name);
                res.exit = true, res.status = 2;
                return res;
            }
            value = args[++i];
        }
        if (!parseInt(value, res.options.afterUpdate)) {
            errorOut = "invalid value \"" + std::string(value) + "\" for flag -" + std::string(name) + ": parse error";
            res.exit = true, res.status = 2;
            return res;
        }
    }
    return res;
}

}  // namespace vd::app
