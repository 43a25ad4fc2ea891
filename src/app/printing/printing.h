#pragma once
// This computer's printers through the CUPS command-line tools, the printers and scanners
// discovery found, the program's own test page, and the scanners SANE sees. Handlers are
// free functions so tests call them without HTTP.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "answers.h"
#include "discovery.h"
#include "discovery_cache.h"
#include "error.h"
#include "services.h"

namespace vd::app {

// ---- CUPS backend ------------------------------------------------------------------

struct Printer {
    std::string name;
    std::string display;
    std::string model;
    std::string location;
    std::string status;
    std::string statusKey;  // "ok", "busy", "paused", "error" or "offline"
    std::string uri;
    bool isDefault = false;
    bool shared = false;
    std::string shareName;
    bool network = false;
    bool isVirtual = false;
};

// The CUPS test page; printTestPage writes its own document when it is absent.
inline constexpr std::string_view kCupsTestPage = "/usr/share/cups/data/testprint";
inline constexpr std::string_view kTestPageFile = "vandrel-testpage.pdf";

Result<std::vector<Printer>> listPrinters();
std::map<std::string, std::string> parseLpoptions(std::string_view out);
// A printer record from its destination name, its options and the default destination.
Printer printerFromOptions(const std::string& name, const std::map<std::string, std::string>& opts,
                           const std::string& defaultName);
std::string cupsDefaultPrinter();
// Runs the command as the user; a refusal by CUPS is retried once with administrator rights.
Status cupsAdmin(const std::string& command, const std::vector<std::string>& args);
// The one shell line of single-quoted words the administrator retry runs.
std::string adminCommandLine(const std::string& command, const std::vector<std::string>& args);
// True when CUPS refused the change to this user (the administrator retry applies).
bool cupsRefused(std::string_view errorText);
Status setDefaultPrinter(const std::string& name);
Status printTestPage(const std::string& name);
Status addPrinter(const std::string& name, const std::string& uri, const std::string& connection,
                  const std::string& model);
Status setPrinterShared(const std::string& name, bool on);
bool isVirtualPrinterName(std::string_view name, std::string_view model);
void sortPrinters(std::vector<Printer>& list);
// Connection path \\host\printer -> smb://host/printer.
std::string smbURIFromConnection(std::string_view connection);

// ---- Test page document ------------------------------------------------------------

std::string pdfEscape(std::string_view text);
// The whole document for this printer name, host name and local time text.
std::string testPagePDFWith(std::string_view printer, std::string_view host, std::string_view when);
// The document with this computer's host name and the current local time.
std::string testPagePDF(std::string_view printer);

// ---- Printer API -------------------------------------------------------------------

struct NetPrinter {
    std::string ip;
    std::string name;
    std::string model;
    std::vector<std::string> uris;  // sent as null when empty
    std::string best;
    bool installed = false;
    std::string adminUrl;
};

std::vector<NetPrinter> networkPrinters(const std::vector<discovery::Device>& devices,
                                        const std::vector<Printer>& installed);
std::string cleanPrinterName(std::string_view name);

void apiPrinters(Server&, DiscoveryCache&, const Request&, Response&);
void apiPrinterDefault(Server&, const Request&, Response&);
void apiPrinterTest(Server&, const Request&, Response&);
void apiPrinterRemove(Server&, const Request&, Response&);
void apiPrinterShare(Server&, const Request&, Response&);
void apiPrinterAdd(Server&, const Request&, Response&);

// ---- Scanners ----------------------------------------------------------------------

struct Scanner {
    std::string id;
    std::string name;
    std::string model;
    std::string source;  // "sane" or "network"
    std::string host;
    bool network = false;
    std::string adminUrl;
};

// The local scanners in `scanimage -L` output (network backends left out).
std::vector<Scanner> parseScanimageList(std::string_view out);
Result<std::vector<Scanner>> listLocalScanners();
std::vector<Scanner> networkScanners(const std::vector<discovery::Device>& devices);
void apiScanners(Server&, DiscoveryCache&, const Request&, Response&);

void registerPrintingRoutes(Server& s, AppServices& a);

}  // namespace vd::app
