#pragma once
// The two endpoints of the troubleshooting screen: the checks, and a fix.

#include "system_facts.h"

namespace vd::app {

class Server;
struct Request;
struct Response;

void apiDiagnose(Server&, const DiagnoseSources&, const Request&, Response&);
void apiDiagnoseFix(Server&, const DiagnoseSources&, const Request&, Response&);

}  // namespace vd::app
