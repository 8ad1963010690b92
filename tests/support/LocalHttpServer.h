// A tiny HTTP/1.1 server on 127.0.0.1 for tests of code that downloads: it answers every GET from a
// handler the test sets, on its own thread (the code under test blocks while it downloads), and
// records the request targets. Nothing reaches the internet.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tessoral_test {

struct HttpReply {
    int status = 200;
    std::string body;
    std::string location; // sent as a Location header when not empty
    // Announced in Content-Length but never sent: the connection closes early, as a broken link would.
    std::size_t bytesNeverSent = 0;
};

class LocalHttpServer {
public:
    LocalHttpServer();
    ~LocalHttpServer();
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    // The handler gets the request target ("/path?query"); set it before the request is made.
    void SetHandler(std::function<HttpReply(const std::string& target)> handler);
    // "http://127.0.0.1:<port>"
    std::string BaseAddress() const;
    std::vector<std::string> Requests();
    // The value of each request's User-Agent header, in request order (empty when it had none).
    std::vector<std::string> UserAgents();

    // A port on 127.0.0.1 where nothing listens (connections are refused).
    static int ClosedPort();

private:
    void Serve();
    void Answer(int connection);

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::mutex lock_;
    std::function<HttpReply(const std::string&)> handler_;
    std::vector<std::string> requests_;
    std::vector<std::string> userAgents_;
    std::thread thread_;
};

} // namespace tessoral_test
