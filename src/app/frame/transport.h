#pragma once
// The HTTP transport: the listening socket on 127.0.0.1 and the Boost.Beast service that
// reads each request, hands it to the Server and writes the answer. Beast stays inside
// transport.cpp, so that handlers build fast and tests call the Server without a socket.

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "error.h"
#include "server.h"

namespace vd::app {

struct Listener {
    int fd = -1;
    int port = 0;
};
// The first free port of 127.0.0.1:8270-8289, else one the system picks. firstPort and
// lastPort are seams for tests.
Result<Listener> listenLocal(int firstPort = kFirstPort, int lastPort = kLastPort);

// Serves a listener on its own accept thread, one thread per connection.
class HttpService {
public:
    HttpService(Server& s, Listener l);
    ~HttpService();
    HttpService(const HttpService&) = delete;
    HttpService& operator=(const HttpService&) = delete;
    void start();
    // Stops accepting, closes idle connections and waits for running requests at most limit;
    // true when all ended in time.
    bool stop(std::chrono::milliseconds limit);

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

// GET http://127.0.0.1:port/api/ping within limit; the body's first 4096 bytes, or nullopt
// when no answer came or the server there belongs to another account.
std::optional<std::string> fetchPing(int port, std::chrono::milliseconds limit);

}  // namespace vd::app
