#pragma once
// Private to the printing folder: the host of a plain printer address typed by the user,
// read as any other computer address is.

#include <string>
#include <string_view>

#include "error.h"

namespace vd::app {

Result<std::string> printerAddressHost(std::string_view text);

}  // namespace vd::app
