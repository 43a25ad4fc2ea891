#pragma once
// This computer's printers through the CUPS command-line tools, the printers and scanners
// discovery found, the program's own test page, and the scanners SANE sees. Handlers are
// free functions so tests call them without HTTP.

#include <chrono>
#include <cstdint>
#include <functional>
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
    int jobs = 0;            // this queue's jobs not yet completed
    bool temporary = false;  // a destination CUPS made for a printer it found, not a queue of this computer
};

// The CUPS test page; printTestPage writes its own document when it is absent.
inline constexpr std::string_view kCupsTestPage = "/usr/share/cups/data/testprint";
inline constexpr std::string_view kTestPageStem = "vandrel-testpage";

Result<std::vector<Printer>> listPrinters();
// What the printers screen shows of them, to tell a change (states included).
std::string printersSignature();
inline constexpr std::chrono::milliseconds kPrinterWatchEvery{3000};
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
// True when the printer-state-reasons say the scheduler cannot reach the printer.
bool notAnswering(std::string_view reasons);
// The job id in lp's "request id is NAME-12 (1 file(s))", or "" when there is none.
std::string jobIdFromLp(std::string_view out, std::string_view name);
// Cancels every job of this queue that is not completed.
Status cancelPrinterJobs(const std::string& name);
// The name the screen shows for this queue (its printer-info, else the queue name readable).
std::string printerDisplayName(const std::string& name);
// info: the printer's description (make and model), shown in place of the queue name.
Status addPrinter(const std::string& name, const std::string& uri, const std::string& connection,
                  const std::string& model, const std::string& info = {});
Status setPrinterShared(const std::string& name, bool on);
bool isVirtualPrinterName(std::string_view name, std::string_view model);
void sortPrinters(std::vector<Printer>& list);
// Connection path \\host\printer -> smb://host/printer, each share segment percent-encoded;
// none when the host is no plain name or address, or a segment holds '@' or '/'.
std::optional<std::string> smbURIFromConnection(std::string_view connection);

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
// A description for printer-info: no control characters, at most 127 characters.
std::string cleanPrinterInfo(std::string_view text);

// ---- The printer's own make and model (IPP) ----------------------------------------

// A Get-Printer-Attributes request asking only for printer-make-and-model.
std::string ippModelRequest(std::string_view printerUri, std::uint32_t requestId);
// printer-make-and-model from an IPP answer, cleaned; "" for a failed or malformed one.
std::string ippModelFromAnswer(std::string_view answer);
// The make and model without what the driverless driver adds (" - IPP Everywhere", ", driverless").
std::string printerModelWithoutDriver(std::string_view model);
// The HTTP address an ipp:// printer address is reached at ("" for any other scheme).
std::string ippHttpAddress(std::string_view uri);
// Asks the printer at an ipp:// address for its make and model within the limit; "" when
// it does not answer in time (or the address is no ipp:// one).
std::string queryPrinterModel(const std::string& uri, std::chrono::milliseconds limit);
// How an add asks the printer for its own make and model; empty is the real question,
// within kModelQueryLimit (a silent printer is named as typed).
inline constexpr std::chrono::milliseconds kModelQueryLimit{4000};
using PrinterModelQuery = std::function<std::string(const std::string& uri)>;
// An added queue's description: the model discovery heard, else the one the printer
// reported, else the name the user typed.
std::string addedPrinterInfo(std::string_view discovered, std::string_view reported, std::string_view typed);

void apiPrinters(Server&, DiscoveryCache&, const Request&, Response&);
void apiPrinterDefault(Server&, const Request&, Response&);
void apiPrinterTest(Server&, const Request&, Response&);
void apiPrinterRemove(Server&, const Request&, Response&);
void apiPrinterShare(Server&, const Request&, Response&);
void apiPrinterAdd(Server&, const PrinterModelQuery& askModel, const Request&, Response&);
void apiPrinterCancel(Server&, const Request&, Response&);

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
