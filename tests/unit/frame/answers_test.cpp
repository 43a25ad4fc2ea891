/*
 * Checks how the app reads requests and words its answers. Errors become sentences in the current
 * language, results become JSON with a status, and request bodies, headers, queries and cookies
 * are read under fixed rules for case, size and duplicates. The language is shared state, so tests
 * that compare wording set it through a guard first.
 */
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <nlohmann/json.hpp>

#include "answers.h"
#include "i18n.h"

namespace {

using vd::Error;
using vd::app::Request;
using vd::app::Response;

// Sets the language for one scope. The destructor goes back to English, not to the language
// before, so an inner guard inside a scope set to another language would leave that scope in
// English.
struct LangGuard {
    explicit LangGuard(std::string_view code) { vd::i18n::Set(code); }
    ~LangGuard() { vd::i18n::Set("en"); }
};

TEST(FriendlyError, SystemErrorsAndSentenceEnds) {
    LangGuard en("en");
    struct Case {
        std::string_view lang;
        Error err;
        std::string want;
    };
    // System errors are recognised by their code: the context open /x is dropped, and a wrapped
    // ENOENT is still found. Other text is trimmed and closed with a mark unless its last
    // character makes that needless, as with a bracket or a Korean ending. The language only picks
    // the mark, so ja and both zh variants get the ideographic full stop.
    const std::array cases = {
        Case{"en", Error::fromErrno(EACCES, "open /x"),
             "Access denied. You don't have permission to access this folder."},
        Case{"en", Error::fromErrno(EPERM), "Access denied. You don't have permission to access this folder."},
        Case{"en", Error::wrap("mkdir", Error::fromErrno(ENOENT)), "The specified file or folder couldn't be found."},
        Case{"en", Error::fromErrno(EEXIST), "A file or folder with the same name already exists."},
        Case{"en", Error::fromErrno(ENOTEMPTY), "A file or folder with the same name already exists."},
        Case{"en", Error::plain("  disk is full  "), "disk is full."},
        Case{"en", Error::plain("끝났습니다"), "끝났습니다"},
        Case{"en", Error::plain("done (code 5)"), "done (code 5)"},
        Case{"en", Error::plain("done."), "done."},
        Case{"en", Error::plain("完了。"), "完了。"},
        Case{"en", Error::plain("完了（5）"), "完了（5）"},
        Case{"en", Error::plain(""), "."},
        Case{"ja", Error::plain("disk is full"), "disk is full。"},
        Case{"zh-Hans", Error::plain("disk is full"), "disk is full。"},
        Case{"zh-Hant", Error::plain("disk is full"), "disk is full。"},
        Case{"de", Error::plain("disk is full"), "disk is full."},
        Case{"ko", Error::plain("disk is full"), "disk is full."},
    };
    for (const auto& [lang, err, want] : cases) {
        LangGuard g(lang);
        EXPECT_EQ(vd::app::friendlyError(err), want) << lang << " / " << err.message();
    }
}

// Parsing lets the checks ignore member order and spacing. A body that isn't JSON throws, which
// fails the test.
nlohmann::json bodyOf(const Response& w) { return nlohmann::json::parse(w.body); }

TEST(WriteResult, SuccessManualStepAndFailure) {
    LangGuard en("en");
    Response ok;
    vd::app::writeResult(ok, std::nullopt, "done");
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.body, "{\"ok\":true,\"message\":\"done\"}\n");
    EXPECT_EQ(ok.get("content-type"), "application/json; charset=utf-8");
    EXPECT_EQ(ok.get("Cache-Control"), "no-store");

    // A manual step, also when wrapped, is a success that says what is left to do.
    Response manual;
    // The message is the manual step's own text: neither the caller's success message nor the
    // wrapping word share gets into it.
    vd::app::writeResult(manual, Error::wrap("share", Error::manualStep("Set a Samba password")), "ignored");
    EXPECT_EQ(manual.status, 200);
    EXPECT_EQ(bodyOf(manual), (nlohmann::json{{"ok", true}, {"manual", true}, {"message", "Set a Samba password"}}));

    Response bad;
    // The text passes through the same wording rules as friendlyError, hence the added full stop.
    vd::app::writeResult(bad, Error::plain("no such share"), "ignored");
    EXPECT_EQ(bad.status, 400);
    EXPECT_EQ(bodyOf(bad), (nlohmann::json{{"error", "no such share."}}));
}

TEST(ReadJSON, MemberNamesWithoutCaseAndTheOneMebibyteCut) {
    LangGuard en("en");
    Request r;
    // Only top-level member names are lowered; Keep, one level down, keeps its capital. Text after
    // the first complete value is ignored.
    r.body = R"({"Path":"/a","PANEL":"x","inner":{"Keep":1}} trailing data)";
    auto j = vd::app::readJSON(r);
    ASSERT_TRUE(j.has_value());
    EXPECT_EQ((*j)["path"], "/a");
    EXPECT_EQ((*j)["panel"], "x");
    EXPECT_EQ((*j)["inner"]["Keep"], 1);

    const std::string formatError = "The request format isn't valid.";
    for (std::string body : {std::string(), std::string("{"), std::string("nonsense"), std::string("{\"a\":}"),
                             // A NUL in any text, member names and nested ones included.
                             std::string(R"({"path":"ab\u0000cd"})"), std::string(R"({"a\u0000":1})"),
                             std::string(R"({"x":[{"y":["\u0000"]}]})")}) {
        Request bad;
        bad.body = body;
        auto res = vd::app::readJSON(bad);
        ASSERT_FALSE(res.has_value()) << body;
        EXPECT_EQ(res.error().message(), formatError);
    }

    // Exactly 1 MiB decodes; one byte more is cut and fails, whatever the transport said.
    std::string exact = R"({"path":")";
    // The text so far is 9 bytes and the closing quote and brace take 2, so the filler is 1048576
    // - 9 - 2 = 1048565 bytes.
    exact += std::string((1 << 20) - exact.size() - 2, 'x') + "\"}";
    ASSERT_EQ(exact.size(), 1u << 20);
    Request atLimit;
    atLimit.body = exact;
    EXPECT_TRUE(vd::app::readJSON(atLimit).has_value());
    Request over;
    // The extra byte is a space, which would be harmless after a complete value, so the size alone
    // must cause the failure.
    over.body = exact + " ";
    EXPECT_FALSE(vd::app::readJSON(over).has_value());
    Request cut;
    cut.body = "{}";
    // The body is complete JSON, yet the flag alone is enough to refuse it, as a cut body may
    // happen to parse.
    cut.bodyCut = true;
    EXPECT_FALSE(vd::app::readJSON(cut).has_value());
}

TEST(Request, HeadersQueryAndCookies) {
    Request r;
    // Header names are stored in lower case, and a lookup for Host still finds its entry. For
    // cookies, quotes and surrounding spaces go, and a bare name without an equals sign doesn't
    // count.
    r.headers = {{"host", "127.0.0.1:8270"}, {"cookie", "a=1; vd_sid=\"abc\" ; b"}};
    // A plus sign decodes to a space and %2F to a slash. The first of two equal names wins, and
    // flag counts as present even without an equals sign.
    r.rawQuery = "path=%2Fhome%2Fa+b&empty=&flag&path=second";
    EXPECT_EQ(r.header("Host"), "127.0.0.1:8270");
    EXPECT_FALSE(r.header("x-csrf-token").has_value());
    EXPECT_EQ(r.query("path"), "/home/a b");
    EXPECT_TRUE(r.hasQuery("flag"));
    EXPECT_TRUE(r.hasQuery("empty"));
    EXPECT_FALSE(r.hasQuery("missing"));
    EXPECT_EQ(r.cookie("vd_sid"), "abc");
    EXPECT_EQ(r.cookie("a"), "1");
    EXPECT_FALSE(r.cookie("b").has_value());
}

}  // namespace
