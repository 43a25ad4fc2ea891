#pragma once
// The icon in the desktop's notification area: a StatusNotifierItem with its menu over the
// D-Bus session bus. Without a session bus the program runs on without it.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string_view>
#include <vector>

namespace sdbus {
class IConnection;
}

namespace vd::app {

// The program's one tray icon, made by main.
class TrayIcon {
public:
    // Shows the tray and blocks until quit() ends it, or returns at once (after logging why)
    // when it cannot be shown.
    void run(int port, std::function<void()> open, std::function<void()> quit);
    // Removes the tray; nothing when it was never started; safe to call more than once and
    // from another thread than run's.
    void quit();

private:
    std::mutex mu_;
    bool started_ = false;
    bool quitDone_ = false;
    sdbus::IConnection* conn_ = nullptr;  // the running bus loop, while run() holds it
};

// A PNG decoded into rows of 32-bit ARGB pixels in network byte order, the form the tray
// protocol carries; empty when the data is no readable PNG.
struct Pixmap {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> argb;
};
Pixmap decodePixmap(std::string_view png);

}  // namespace vd::app
