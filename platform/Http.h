// HTTP(S) GET over libcurl for the update check and the catalogue download. Only a 200 answer
// counts as success: error pages (404, 500, ...) are failures and are never handed to a parser.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace platform {

struct HttpOptions {
    long connectTimeoutSeconds = 20;
    // Whole transfer, including the body; 0 waits as long as the server keeps sending.
    long totalTimeoutSeconds = 60;
    long maxRedirects = 5;
    // Larger bodies are refused; 0 means no limit.
    std::uint64_t maxBodyBytes = 0;
    // A transfer that receives nothing for this long fails; 0 leaves it to the total time-out.
    long receiveTimeoutSeconds = 0;
    std::string userAgent = "Tessoral";
    // Asked while the transfer runs, also while it waits for the server (about once a second at
    // the least); true abandons the transfer.
    std::function<bool()> cancelRequested;
};

// Why a transfer failed, for callers that word each case themselves.
enum class HttpFailure {
    None,
    Client,    // the HTTP client could not start
    File,      // the target file could not be created or written
    Connect,   // no answer: name lookup, connection, TLS, or a time-out before the status line
    Status,    // an answer other than 200
    Transfer,  // the body broke off, or nothing arrived for receiveTimeoutSeconds
    TooLarge,  // the body passed maxBodyBytes
    TimedOut,  // the body was still coming after totalTimeoutSeconds
    Cancelled, // cancelRequested said so
};

struct HttpResult {
    bool ok = false;
    long status = 0;   // the last response's HTTP status, 0 when no answer came
    std::string error; // English sentence when not ok
    HttpFailure failure = HttpFailure::None;
    int systemError = 0; // the errno behind a Connect or File failure, 0 when none is known
    std::uint64_t bodyBytes = 0;
};

// The protocols a transfer that starts at `url` may be redirected to, in curl's list form: a
// transfer that starts encrypted stays encrypted ("https"), so no redirect can hand the catalogue
// or the update check to an unencrypted server; a plain "http" start (a local test server) may go
// to either.
std::string RedirectProtocols(const std::string& url);

class Http {
public:
    // GET `url` into `body` (emptied first; emptied again on failure).
    static HttpResult Get(const std::string& url, std::string& body, const HttpOptions& options = {});
    // GET `url` into the file `path` (created or truncated); the file is removed on failure.
    static HttpResult DownloadToFile(const std::string& url, const std::string& path,
                                     const HttpOptions& options = {});
};

} // namespace platform
