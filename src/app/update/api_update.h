#pragma once
// The routes of the update: the status the page polls, the install request, the notice
// seen and the release page.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace vd::app {

class Server;
struct Request;
struct Response;
class Updater;

// A notice that can be closed comes back at most this often.
inline constexpr std::chrono::hours kNoticeAgain{24};
// Without a plan the release page opens and the program ends this long after the answer.
inline constexpr std::chrono::milliseconds kManualEndDelay{500};

void apiUpdate(Server& s, Updater& u, const Request& r, Response& w);
// An install runs on after the answer: it keeps u.
void apiUpdateInstall(Server& s, const std::shared_ptr<Updater>& u, const Request& r, Response& w);
// The page showed the closable notice: remembered, so it waits a day before the next.
void apiUpdateSeen(Server& s, Updater& u, const Request& r, Response& w);
// Opens the checked release page in the browser.
void apiUpdatePage(Server& s, Updater& u, const Request& r, Response& w);

// The status as GET /api/update answers it.
std::string updateStatusJSON(Updater& u);
// Whether the closable notice is due again, given when it was last shown (seconds since 1970, 0 never).
bool noticeDue(std::int64_t nowSeconds, std::int64_t shownSeconds);

}  // namespace vd::app
