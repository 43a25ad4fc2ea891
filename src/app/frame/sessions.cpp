// The sessions of the page, the least recently used pushed out first.

#include "sessions.h"

#include "text.h"

namespace vd::app {

std::list<SessionStore::Entry>::iterator SessionStore::findLocked(const Request& r) {
    auto sid = r.cookie(kSessionCookie);
    if (!sid) return order_.end();
    auto it = m_.find(*sid);
    if (it == m_.end()) return order_.end();
    order_.splice(order_.begin(), order_, it->second);
    return it->second;
}

std::string SessionStore::csrf(const Request& r, Response* w) {
    std::lock_guard lock(mu_);
    if (auto it = findLocked(r); it != order_.end()) return it->second;
    while (m_.size() > kMaxSessions) {
        m_.erase(order_.back().first);
        order_.pop_back();
    }
    std::string sid = randomID(24);
    std::string token = randomID(16);
    order_.emplace_front(sid, token);
    m_[sid] = order_.begin();
    if (w != nullptr)
        w->headers.emplace_back("Set-Cookie",
                                std::string(kSessionCookie) + "=" + sid + "; Path=/; HttpOnly; SameSite=Strict");
    return token;
}

std::optional<std::string> SessionStore::token(const Request& r) {
    std::lock_guard lock(mu_);
    if (auto it = findLocked(r); it != order_.end()) return it->second;
    return std::nullopt;
}

std::size_t SessionStore::size() const {
    std::lock_guard lock(mu_);
    return m_.size();
}

}  // namespace vd::app
