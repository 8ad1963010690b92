#include "platform/Http.h"

#include <cstdio>
#include <curl/curl.h>
#include <mutex>
#include <unistd.h>

namespace platform {
namespace {

void InitialiseCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Where the body goes: a string or a file, with the size limit checked as bytes arrive.
struct Sink {
    std::string* text = nullptr;
    std::FILE* file = nullptr;
    std::uint64_t limit = 0;
    std::uint64_t received = 0;
    bool tooLarge = false;
    bool writeFailed = false;
};

size_t WriteBody(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    size_t bytes = size * count;
    if (sink->limit != 0 && sink->received + bytes > sink->limit) {
        sink->tooLarge = true;
        return 0; // makes curl stop with a write error
    }
    sink->received += bytes;
    if (sink->text) {
        sink->text->append(data, bytes);
        return bytes;
    }
    if (std::fwrite(data, 1, bytes, sink->file) != bytes) {
        sink->writeFailed = true;
        return 0;
    }
    return bytes;
}

HttpResult Perform(const std::string& url, Sink& sink, const HttpOptions& options) {
    InitialiseCurlOnce();
    HttpResult result;
    CURL* curl = curl_easy_init();
    if (!curl) {
        result.error = "Cannot start the HTTP client.";
        return result;
    }
    char errorBuffer[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, options.maxRedirects);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, options.connectTimeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, options.totalTimeoutSeconds);
    // Signals would interrupt the GUI thread's own handlers; time-outs work without them.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Tessoral");

    CURLcode code = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
    curl_easy_cleanup(curl);

    if (sink.tooLarge) {
        result.error = "The server sent more data than expected.";
    } else if (sink.writeFailed) {
        result.error = "Cannot write the downloaded data.";
    } else if (code != CURLE_OK) {
        result.error = errorBuffer[0] ? std::string(errorBuffer) : std::string(curl_easy_strerror(code));
    } else if (result.status != 200) {
        result.error = "The server answered with HTTP status " + std::to_string(result.status) + ".";
    } else {
        result.ok = true;
    }
    return result;
}

} // namespace

HttpResult Http::Get(const std::string& url, std::string& body, const HttpOptions& options) {
    body.clear();
    Sink sink;
    sink.text = &body;
    sink.limit = options.maxBodyBytes;
    HttpResult result = Perform(url, sink, options);
    if (!result.ok)
        body.clear();
    return result;
}

HttpResult Http::DownloadToFile(const std::string& url, const std::string& path, const HttpOptions& options) {
    HttpResult result;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        result.error = "Cannot create " + path + ".";
        return result;
    }
    Sink sink;
    sink.file = file;
    sink.limit = options.maxBodyBytes;
    result = Perform(url, sink, options);
    bool closed = std::fclose(file) == 0;
    if (result.ok && !closed) {
        result.ok = false;
        result.error = "Cannot write the downloaded data.";
    }
    if (!result.ok)
        ::unlink(path.c_str());
    return result;
}

} // namespace platform
