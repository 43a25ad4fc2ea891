#pragma once
// The sessions of the page: a cookie names a session, the session holds the token that
// every change request must carry.

#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "answers.h"

namespace vd::app {

inline constexpr std::size_t kMaxSessions = 1000;
inline constexpr std::string_view kSessionCookie = "vd_sid";

// Session id -> security token, in memory only. At most kMaxSessions + 1 are kept: a new
// session beyond that pushes out the least recently used one, so a flood of strangers
// never logs out a window that is in use.
class SessionStore {
public:
    // The token of the caller's session. Without a known "vd_sid" cookie a session is made
    // and, when w is given, its cookie set on the answer.
    std::string csrf(const Request& r, Response* w);
    // The token of the caller's session when it has one; never makes a session.
    std::optional<std::string> token(const Request& r);
    std::size_t size() const;

private:
    // Most recently used first.
    using Entry = std::pair<std::string, std::string>;  // session id, token
    std::list<Entry>::iterator findLocked(const Request& r);

    mutable std::mutex mu_;
    std::list<Entry> order_;
    std::unordered_map<std::string, std::list<Entry>::iterator> m_;
};

}  // namespace vd::app
