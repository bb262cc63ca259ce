// A local HTTP server on a thread of the test: answers every connection
// with the same page, then closes it. For tests that open a URL like a user.
// With a piece size, the answer goes out in pieces of that many bytes with
// a pause between them, as a slow network would bring it.
#pragma once

#include <winsock2.h>

#include <atomic>
#include <string>
#include <thread>

class page_server {
public:
    // Listens on 127.0.0.1 at a port of the system's choosing. Winsock must
    // be started.
    page_server(const std::string &content_type, const std::string &body, size_t piece = 0, DWORD pause_ms = 0);
    ~page_server();
    bool listening() const { return listener_ != INVALID_SOCKET; }
    // "http://127.0.0.1:PORT" followed by the path.
    std::string url(const char *path) const;
    int requests() const { return requests_; }

private:
    void serve();
    SOCKET listener_ = INVALID_SOCKET;
    int port_ = 0;
    std::string answer_;
    size_t piece_ = 0;
    DWORD pause_ms_ = 0;
    std::atomic<int> requests_{0};
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};
