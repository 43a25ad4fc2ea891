// The printing folder's rows of the route table.

#include "printing.h"
#include "server.h"

namespace vd::app {

void registerPrintingRoutes(Server& s) {
    s.addRoute("GET", "/api/printers", apiPrinters);
    s.addRoute("POST", "/api/printers/default", apiPrinterDefault);
    s.addRoute("POST", "/api/printers/test", apiPrinterTest);
    s.addRoute("POST", "/api/printers/remove", apiPrinterRemove);
    s.addRoute("POST", "/api/printers/share", apiPrinterShare);
    s.addRoute("POST", "/api/printers/add", apiPrinterAdd);
    s.addRoute("GET", "/api/scanners", apiScanners);
    // While a screen follows: the printers' states, read as the screen reads them.
    s.changes().addWatch("printers", pollingWatch(kPrinterWatchEvery, printersSignature));
}

}  // namespace vd::app
