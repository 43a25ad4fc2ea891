#pragma once
// Errors are values. An Error carries what the user reads, the system error number when
// there is one, and an optional mark: a fixed sentinel that callers test for.

#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace vd {

// A fixed error that callers compare against; identity is the object's address.
struct Sentinel {
    std::string_view text;
};

// The user dismissed the administrator prompt. Never shown; tested with Error::is.
extern const Sentinel errCanceledByUser;
// A program the system lacks; its message names the package that brings it.
extern const Sentinel errProgramMissing;

enum class ErrorKind {
    Plain,       // a message as it stands
    Msg,         // a Korean source text, translated when the message is read
    ManualStep,  // done as far as possible; the user finishes a step by hand
    Auth,        // the other computer wants a user name and password
    Marked,      // a translated message that still matches a sentinel
};

class Error {
public:
    static Error plain(std::string text, int sysErrno = 0);
    static Error msg(std::string koreanSource);
    static Error manualStep(std::string message);
    static Error auth(std::string message, const Sentinel* mark = nullptr);
    static Error marked(std::string message, const Sentinel& mark);
    // The system's description of errno e, keeping the number; context goes in front.
    static Error fromErrno(int e, std::string_view context = {});
    // An error that says more and still unwraps to the inner one.
    static Error wrap(std::string_view context, const Error& inner);

    ErrorKind kind() const { return kind_; }
    std::string message() const;
    // The system error number of this error or of the one it wraps; 0 when there is none.
    int sysErrno() const;
    // True when this error, or one it wraps, carries the mark.
    bool is(const Sentinel& s) const;
    // The nearest error of the kind in the wrap chain (this one included), or null.
    const Error* find(ErrorKind k) const;
    bool isManualStep() const { return find(ErrorKind::ManualStep) != nullptr; }
    bool isAuth() const { return find(ErrorKind::Auth) != nullptr; }

private:
    Error(ErrorKind k, std::string text) : kind_(k), text_(std::move(text)) {}
    ErrorKind kind_;
    std::string text_;
    int errno_ = 0;
    const Sentinel* mark_ = nullptr;
    std::shared_ptr<const Error> inner_;
};

template <typename T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(Error e) { return std::unexpected<Error>(std::move(e)); }

// The one error for features this platform does not offer.
Error errUnsupported();

// The cancel error: a translated "canceled" message marked with errCanceledByUser.
Error cancelError();

}  // namespace vd
