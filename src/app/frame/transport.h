#pragma once
// The HTTP transport: the Boost.Beast service that reads each request from the listener,
// hands it to the Server and writes the answer. Beast stays inside transport.cpp, so that
// handlers build fast and tests call the Server without a socket.

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "listener.h"
#include "server.h"

namespace vd::app {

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

}  // namespace vd::app
