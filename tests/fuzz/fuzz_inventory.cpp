// Text the device inventory reads from outside: device web pages (any bytes, any encoding,
// redirect targets resolved against the page's address), Server and WWW-Authenticate
// headers, the neighbour table and `arp` output, the maker registry, MAC and URL forms typed
// or sent by the page, and router titles.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "actions.h"
#include "classify.h"
#include "neighbour_tables.h"
#include "vendor.h"
#include "webprobe.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto page = vd::app::readPage(text, std::string(text.substr(0, size / 4)));
    (void)vd::app::sameHostTarget("http://192.168.0.1/", page.redirect);
    (void)vd::app::routerName(page.title);
    std::string_view a = text.substr(0, size / 2), b = text.substr(size / 2);
    (void)vd::app::serverText(a, b);
    (void)vd::app::sameHostTarget(std::string(a), std::string(b));
    (void)vd::app::parseNeighbourTable(text);
    (void)vd::app::parseArpOutput(text);
    (void)vd::app::parseOuiRegistry(text);
    (void)vd::app::normMAC(text);
    (void)vd::app::parseHardwareAddr(text);
    (void)vd::app::openableURL(text);
    (void)vd::app::lanHost(text);
    (void)vd::app::cleanReverseName(std::string(text));
    (void)vd::app::parseDefaultGateway(text);
    return 0;
}
