/*
 * Builds error values and answers questions about them. An error may hold a shared inner error,
 * and the queries walk that chain from the outermost inwards. Text of kind Msg is translated when
 * read, the other kinds keep the text they were given.
 */
#include "error.h"

#include <cstring>

#include "i18n.h"

namespace vd {

const Sentinel errCanceledByUser{"canceled by user"};
const Sentinel errProgramMissing{"program missing"};

// The number is kept beside the text so that sysErrno can return it; 0 means none.
Error Error::plain(std::string text, int sysErrno) {
    Error e(ErrorKind::Plain, std::move(text));
    e.errno_ = sysErrno;
    return e;
}

Error Error::msg(std::string koreanSource) { return Error(ErrorKind::Msg, std::move(koreanSource)); }

Error Error::manualStep(std::string message) { return Error(ErrorKind::ManualStep, std::move(message)); }

Error Error::auth(std::string message, const Sentinel* mark) {
    Error e(ErrorKind::Auth, std::move(message));
    e.mark_ = mark;
    return e;
}

Error Error::marked(std::string message, const Sentinel& mark) {
    Error e(ErrorKind::Marked, std::move(message));
    e.mark_ = &mark;
    return e;
}

// fromErrno(ENOENT, "open a") reads "open a: No such file or directory". Pass a saved errno if
// other calls came in between.
Error Error::fromErrno(int e, std::string_view context) {
    std::string text(context);
    if (!text.empty()) text += ": ";
    text += std::strerror(e);
    return plain(std::move(text), e);
}

// The outer error is Plain, with no mark or number of its own; find, is and sysErrno still reach
// those of inner.
Error Error::wrap(std::string_view context, const Error& inner) {
    Error e(ErrorKind::Plain, std::string(context));
    e.inner_ = std::make_shared<const Error>(inner);
    return e;
}

// Joins the chain with ": ", outermost first. An empty context adds no separator.
std::string Error::message() const {
    std::string m = kind_ == ErrorKind::Msg ? i18n::T(text_) : text_;
    if (inner_) {
        if (!m.empty()) m += ": ";
        m += inner_->message();
    }
    return m;
}

int Error::sysErrno() const {
    for (const Error* e = this; e != nullptr; e = e->inner_.get()) {
        if (e->errno_ != 0) return e->errno_;
    }
    return 0;
}

// Compares addresses, so two sentinels with equal text stay different.
bool Error::is(const Sentinel& s) const {
    for (const Error* e = this; e != nullptr; e = e->inner_.get()) {
        if (e->mark_ == &s) return true;
    }
    return false;
}

// The pointer leads into this error's chain and must not outlive it.
const Error* Error::find(ErrorKind k) const {
    for (const Error* e = this; e != nullptr; e = e->inner_.get()) {
        if (e->kind_ == k) return e;
    }
    return nullptr;
}

Error errUnsupported() { return Error::msg("이 운영 체제에서는 지원하지 않는 기능입니다."); }

// Translated now, so the text keeps the language in force at creation, unlike errUnsupported
// above.
Error cancelError() { return Error::marked(i18n::T("사용자가 작업을 취소했습니다."), errCanceledByUser); }

}  // namespace vd
