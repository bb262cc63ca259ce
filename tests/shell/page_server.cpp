/*
 * Serves one prepared HTTP answer over loopback, one connection at a time, on a thread that the
 * constructor starts and the destructor joins. The answer is built before the thread starts and
 * only read afterwards. The two threads then share the atomic request count and the atomic stop
 * flag, which the destructor sets before waking the blocked accept.
 */
#include "page_server.h"

#include <ws2tcpip.h>

page_server::page_server(const std::string &content_type, const std::string &body, size_t piece, DWORD pause_ms)
    : piece_(piece), pause_ms_(pause_ms)
{
    answer_ = "HTTP/1.0 200 OK\r\nContent-Type: " + content_type + "\r\nContent-Length: " +
              std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    // The port is still zero here, so bind lets the system choose one and getsockname reads it
    // back. On failure no thread starts and listening() answers false.
    if (bind(listener_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        listen(listener_, 8) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        closesocket(listener_);
        listener_ = INVALID_SOCKET;
        return;
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
}

page_server::~page_server()
{
    // Set before the connection below, so that serve() sees it when accept returns.
    stopping_ = true;
    if (listener_ != INVALID_SOCKET) {
        // Wakes the accept with a connection of our own.
        SOCKET poke = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(u_short(port_));
        connect(poke, reinterpret_cast<sockaddr *>(&address), sizeof address);
        closesocket(poke);
    }
    if (thread_.joinable())
        thread_.join();
    // Closed only after the join, when serve() can no longer be using it.
    if (listener_ != INVALID_SOCKET)
        closesocket(listener_);
}

std::string page_server::url(const char *path) const
{
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void page_server::serve()
{
    for (;;) {
        SOCKET peer = accept(listener_, nullptr, nullptr);
        if (peer == INVALID_SOCKET || stopping_) {
            if (peer != INVALID_SOCKET)
                closesocket(peer);
            return;
        }
        // Reads the request up to its blank line, then answers.
        std::string request;
        char piece[1024];
        while (request.find("\r\n\r\n") == std::string::npos) {
            int got = recv(peer, piece, sizeof piece, 0);
            if (got <= 0)
                break;
            request.append(piece, size_t(got));
        }
        // Counts each connection, even one that ended before its blank line.
        requests_++;
        size_t piece_size = piece_ ? piece_ : answer_.size();
        // With a 10000-byte answer and pieces of 4096, this sends 4096, 4096 and 1808 bytes,
        // pausing before the second and third. A piece size of zero sends everything at once.
        for (size_t at = 0; at < answer_.size() && !stopping_; at += piece_size) {
            if (at && pause_ms_)
                Sleep(pause_ms_);
            size_t count = answer_.size() - at < piece_size ? answer_.size() - at : piece_size;
            if (send(peer, answer_.data() + at, int(count), 0) <= 0)
                break;
        }
        // Ends the answer but keeps reading until the client closes, since closing a socket with
        // unread input can reset the connection and lose data still on its way.
        shutdown(peer, SD_SEND);
        while (recv(peer, piece, sizeof piece, 0) > 0) {
        }
        closesocket(peer);
    }
}
