#include "printer_address.h"

namespace vd::app {

// PENDING-PARSEADDRESS: replaced by the shared address parser once it lands.
Result<std::string> printerAddressHost(std::string_view) { return fail(Error::plain("pending")); }

}  // namespace vd::app
