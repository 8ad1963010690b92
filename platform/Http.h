// HTTP(S) GET over libcurl for the update check and the catalogue download. Only a 200 answer
// counts as success: error pages (404, 500, ...) are failures and are never handed to a parser.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

struct HttpOptions {
    long connectTimeoutSeconds = 20;
    // Whole transfer, including the body; 0 waits as long as the server keeps sending.
    long totalTimeoutSeconds = 60;
    long maxRedirects = 5;
    // Larger bodies are refused; 0 means no limit.
    std::uint64_t maxBodyBytes = 0;
};

struct HttpResult {
    bool ok = false;
    long status = 0;   // the last response's HTTP status, 0 when no answer came
    std::string error; // English sentence when not ok
};

class Http {
public:
    // GET `url` into `body` (emptied first; emptied again on failure).
    static HttpResult Get(const std::string& url, std::string& body, const HttpOptions& options = {});
    // GET `url` into the file `path` (created or truncated); the file is removed on failure.
    static HttpResult DownloadToFile(const std::string& url, const std::string& path,
                                     const HttpOptions& options = {});
};

} // namespace platform
