#pragma once
// What the devices screen can do with one device: open its admin page, test whether it
// answers, wake it, name it (actions.cpp). Handlers are free functions so tests call them
// without HTTP.

#include <array>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "answers.h"
#include "config.h"
#include "discovery.h"
#include "error.h"

namespace vd::app {

inline constexpr std::chrono::milliseconds kPingConnectLimit{2000};
inline constexpr std::size_t kNicknameLimit = 40;  // code points

// A host of the local network: a private, link-local or unique-local address, or a .local name.
bool lanHost(std::string_view host);
// The URL as it will be opened, or nullopt when it is not an http(s) address of a device on
// the local network.
std::optional<std::string> openableURL(std::string_view url);
std::optional<std::array<unsigned char, 6>> parseHardwareAddr(std::string_view text);
std::string wakePacket(const std::array<unsigned char, 6>& mac);
// The destinations of a wake packet, in sending order.
std::vector<std::string> wakeTargets(const std::vector<discovery::LocalNet>& nets);
Status wakeOnLAN(std::string_view mac);
bool systemPing(const std::string& ip);

void apiThingOpen(Server&, const Request&, Response&);
void apiThingPing(Server&, const Request&, Response&);
void apiThingWake(Server&, const Request&, Response&);
void apiThingName(Server&, ConfigStore& config, const Request&, Response&);

}  // namespace vd::app
