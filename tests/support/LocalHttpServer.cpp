/*
 * Serves HTTP on a loopback port that the kernel picks, from one background thread that the
 * constructor starts. That thread polls the listening socket every 50 ms, so it notices the
 * destructor's stop flag. It answers one connection at a time: it reads the request head, records
 * the target and User-Agent, asks the handler for a reply, then writes that reply with Connection:
 * close. The test thread and the serving thread share the mutex.
 */
#include "tests/support/LocalHttpServer.h"

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace tessoral_test {
namespace {

constexpr int kPollIntervalMs = 50;
// Cap on the buffered request head: reading stops here even if the blank line that ends the head
// has not arrived.
constexpr std::size_t kMaxRequestBytes = 64 * 1024;

int ListenOnLoopback(int& port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::runtime_error("cannot create a socket");
    int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port, and getsockname below reads the chosen port back
    // into `port`.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 8) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    port = ntohs(address.sin_port);
    return fd;
}

// The value of header `name` in a request head (exact case, as curl writes it), empty when absent.
std::string HeaderValue(const std::string& request, const std::string& name) {
    // The leading CRLF means a match must start a line, so the request line is not searched and
    // "X-User-Agent" does not match "User-Agent".
    const std::string start = "\r\n" + name + ": ";
    std::size_t at = request.find(start);
    if (at == std::string::npos)
        return std::string();
    at += start.size();
    // With no CRLF after the value, the length wraps around, so substr takes the rest of the
    // request.
    return request.substr(at, request.find("\r\n", at) - at);
}

const char* ReasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

void SendAll(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL stops a peer that has already closed from raising SIGPIPE; on an error or a
        // zero return, the rest of the bytes are dropped without a report.
        ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        sent += static_cast<std::size_t>(n);
    }
}

} // namespace

LocalHttpServer::LocalHttpServer() {
    listener_ = ListenOnLoopback(port_);
    thread_ = std::thread([this] { Serve(); });
}

LocalHttpServer::~LocalHttpServer() {
    stopping_.store(true);
    // The join can wait one poll interval, plus any Answer still in progress, which can block up
    // to 2 s per read.
    thread_.join();
    ::close(listener_);
}

void LocalHttpServer::SetHandler(std::function<HttpReply(const std::string&)> handler) {
    std::lock_guard<std::mutex> guard(lock_);
    handler_ = std::move(handler);
}

std::string LocalHttpServer::BaseAddress() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

std::vector<std::string> LocalHttpServer::Requests() {
    std::lock_guard<std::mutex> guard(lock_);
    return requests_;
}

std::vector<std::string> LocalHttpServer::UserAgents() {
    std::lock_guard<std::mutex> guard(lock_);
    return userAgents_;
}

int LocalHttpServer::ClosedPort() {
    int port = 0;
    // The socket is bound and then closed, so the returned port was free a moment ago and now has
    // no listener.
    int fd = ListenOnLoopback(port);
    ::close(fd);
    return port;
}

void LocalHttpServer::Serve() {
    while (!stopping_.load()) {
        pollfd waiting{listener_, POLLIN, 0};
        if (::poll(&waiting, 1, kPollIntervalMs) <= 0)
            continue;
        int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        Answer(connection);
        ::close(connection);
    }
}

void LocalHttpServer::Answer(int connection) {
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < kMaxRequestBytes) {
        pollfd readable{connection, POLLIN, 0};
        // A client that stays silent for 2 s gets no reply, and Serve then closes the connection.
        if (::poll(&readable, 1, 2000) <= 0)
            return;
        ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
        if (n <= 0)
            return;
        request.append(buffer, static_cast<std::size_t>(n));
    }
    // "GET /target HTTP/1.1"
    std::size_t firstSpace = request.find(' ');
    // For "GET /a?b HTTP/1.1" the spaces are at 3 and 8, which gives "/a?b"; a head with fewer
    // than two spaces records an empty target.
    std::size_t secondSpace = request.find(' ', firstSpace + 1);
    std::string target = firstSpace == std::string::npos || secondSpace == std::string::npos
                             ? std::string()
                             : request.substr(firstSpace + 1, secondSpace - firstSpace - 1);
    HttpReply reply;
    {
        // The handler runs while lock_ is held, so it must not call Requests or UserAgents, which
        // take the same mutex.
        std::lock_guard<std::mutex> guard(lock_);
        requests_.push_back(target);
        userAgents_.push_back(HeaderValue(request, "User-Agent"));
        if (handler_)
            reply = handler_(target);
        else
            reply.status = 404;
    }
    std::string response = "HTTP/1.1 " + std::to_string(reply.status) + " " + ReasonPhrase(reply.status) +
                           "\r\nContent-Length: " + std::to_string(reply.body.size() + reply.bytesNeverSent) +
                           "\r\nContent-Type: text/plain\r\nConnection: close\r\n";
    if (!reply.location.empty())
        response += "Location: " + reply.location + "\r\n";
    response += "\r\n" + reply.body;
    SendAll(connection, response);
}

} // namespace tessoral_test
