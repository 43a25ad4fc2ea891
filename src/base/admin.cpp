// Administrator rights: a script of quoted words run as root, through pkexec for a user.

#include "admin.h"

#include <unistd.h>

#include "i18n.h"
#include "look_path.h"
#include "process.h"
#include "text.h"

namespace vd {

bool isAdmin() { return geteuid() == 0; }

namespace {

Status adminRun(const std::string& script, const std::string* input, std::string* out = nullptr) {
    if (isAdmin()) {
        auto r = input ? runCmdInput(kAdminScriptLimit, "sh", {"-c", script}, *input)
                       : runCmd(kAdminScriptLimit, "sh", {"-c", script});
        if (r.error) return fail(*r.error);
        if (out) *out = std::move(r.out);
        return {};
    }
    std::string pkexec = lookPath({"pkexec"});
    if (pkexec.empty())
        return fail(Error::plain(i18n::T("관리자 권한이 필요합니다. 터미널에서 sudo로 프로그램을 실행하세요.")));
    auto r = input ? runCmdInput(kAdminPromptLimit, pkexec, {"sh", "-c", script}, *input)
                   : runCmd(kAdminPromptLimit, pkexec, {"sh", "-c", script});
    if (!r.error) {
        if (out) *out = std::move(r.out);
        return {};
    }
    std::string text = r.error->message();
    if (text.find("126") != std::string::npos || toLowerAscii(text).find("dismissed") != std::string::npos)
        return fail(cancelError());
    return fail(*r.error);
}

}  // namespace

Status runAsAdmin(const std::string& script, const std::string& reason) {
    (void)reason;  // pkexec shows its own text; the reason is kept for platforms that show one
    return adminRun(script, nullptr);
}

Status runAsAdminInput(const std::string& script, const std::string& reason, const std::string& input) {
    (void)reason;
    return adminRun(script, &input);
}

Result<std::string> runAsAdminOutput(const std::string& script, const std::string& reason) {
    (void)reason;
    std::string out;
    if (auto st = adminRun(script, nullptr, &out); !st) return fail(st.error());
    return out;
}

std::string shellQuote(std::string_view word) {
    std::string q = "'";
    for (char c : word) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    q += "'";
    return q;
}

}  // namespace vd
