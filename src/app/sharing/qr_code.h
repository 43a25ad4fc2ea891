#pragma once
// The QR code of a share's smb:// address, for a phone's camera (qr_code.cpp): a picture the
// program draws itself, so the page needs no script library and nothing leaves this computer.

#include <string>
#include <string_view>

#include "answers.h"
#include "error.h"

namespace vd::app {

// The longest text the route draws: a share address is short, and a bound keeps the picture
// small enough for a phone to read from a screen.
inline constexpr std::size_t kQrMaxText = 300;

// The text as an SVG picture: black modules on white with a four-module quiet zone, one
// SVG unit per module. Only smb:// addresses without control characters are drawn.
Result<std::string> qrSvg(std::string_view text);

// GET /api/qr?text=smb://HOST/Share: the picture of qrSvg, never cached.
void apiQr(Server&, const Request&, Response&);

}  // namespace vd::app
