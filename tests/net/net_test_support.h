// Shared fixtures of the network tests: Winsock and the network lock brought
// up once per process, a message pump that runs stream_poll, scripted
// loopback servers, a recording listener and leak counters.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "net/net.h"

// The context every test uses; the test's main thread is its main thread.
net_context *test_net_context(void);

// Pumps messages and runs stream_poll until the condition holds or the time
// is up; answers whether it held.
bool pump_until(const std::function<bool()> &condition, DWORD timeout_ms = 10000);
// Waits, without pumping, until the condition holds or the time is up.
bool wait_until(const std::function<bool()> &condition, DWORD timeout_ms = 10000);

// Everything traced while the recorder lives.
class trace_recorder {
public:
    trace_recorder();
    ~trace_recorder();
    const std::string &text() const;
    bool contains(const std::string &line) const;
    size_t count(const std::string &line) const;
};

// A listening socket on 127.0.0.1 at a free port.
SOCKET listen_on_loopback(int backlog, uint16_t *port);

// A loopback listener that accepts nothing and whose accept queue is full:
// the platform drops the next connection request, and a connect to it
// waits.
class full_listener {
public:
    full_listener();
    ~full_listener();
    uint16_t port() const { return port_; }

private:
    SOCKET listener_ = INVALID_SOCKET;
    uint16_t port_ = 0;
    std::vector<SOCKET> fillers_;
};

// A loopback server on a free port. Each accepted connection runs the
// handler on a thread of its own; the socket is closed when it returns.
class test_server {
public:
    using handler = std::function<void(SOCKET connection, int index)>;
    explicit test_server(handler script, int connections = 1);
    ~test_server();
    uint16_t port() const { return port_; }
    // Waits for every connection's handler to return.
    void join();

private:
    void accept_loop(int connections);
    SOCKET listener_;
    uint16_t port_;
    handler script_;
    std::atomic<bool> stop_{false};
    std::thread acceptor_;
    std::vector<std::thread> workers_;
};

bool send_all(SOCKET connection, const std::string &bytes);
// Reads exactly count bytes; false when the peer ends first or the time is up.
bool recv_exactly(SOCKET connection, std::string *bytes, size_t count, DWORD timeout_ms = 10000);
// Reads until the peer closes: true for an orderly close, false for an error
// or when the time is up.
bool recv_until_close(SOCKET connection, std::string *bytes, DWORD timeout_ms = 10000);
// A loopback port with nothing listening on it.
uint16_t closed_port(void);

// What a recording listener saw, in order: "write:<offered>", "end" and
// "fail:<code>", plus every accepted byte.
struct sink_log {
    std::vector<std::string> events;
    std::string data;
    std::vector<uint32_t> offers;
    // Per write call, the most bytes accepted; calls past the end accept all.
    std::vector<uint32_t> accept_limits;
    bool detach_on_fail = true;
    stream *attached = nullptr;
    int fails() const;
    int ends() const;
};

// A content sink that records into the log and is attached as the stream's
// listener; the caller disposes it with recording_sink_dispose.
content_sink recording_sink_attach(stream *target, sink_log *log);
void recording_sink_dispose(content_sink sink);

// Entries of Z:\proc\self\fd. Wine opens files in its server, so this lists
// the Wine server's descriptors, which include one for every socket and
// several for every thread of each program sharing the prefix.
int descriptor_count(void);

// The stream's driver stream has this many bytes waiting (main thread, no
// pumping): lets a test hold its tasks back until a whole answer arrived.
bool wait_for_waiting_bytes(stream *target, uint32_t count, DWORD timeout_ms = 10000);

std::string read_file(const char *path);
void write_file(const char *path, const std::string &bytes);
