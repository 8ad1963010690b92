/*
 * Get and DownloadToFile each point a Sink at a string or an open file and pass it to Perform,
 * which sets up one curl easy handle, runs it, and turns the outcome into an HttpResult. During
 * the transfer, WriteBody stores bytes and counts them against the limit, and ReportProgress polls
 * the cancel callback. Both mark the Sink, so Perform can tell why curl stopped. Perform checks
 * causes in a fixed order, and the caller then removes any partial body or file.
 */
#include "platform/Http.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <curl/curl.h>
#include <mutex>
#include <unistd.h>

namespace platform {

std::string RedirectProtocols(const std::string& url) {
    const std::string https = "https://";
    const bool encrypted =
        url.size() >= https.size() && std::equal(https.begin(), https.end(), url.begin(), [](char a, char b) {
            return a == std::tolower(static_cast<unsigned char>(b));
        });
    return encrypted ? "https" : "http,https";
}

namespace {

// call_once makes concurrent first requests share a single curl_global_init.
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
    int writeError = 0;
    const std::function<bool()>* cancelRequested = nullptr;
    bool cancelled = false;
};

// Installed only when options.cancelRequested is set, so cancelRequested is never null here.
int ReportProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* sink = static_cast<Sink*>(user);
    if ((*sink->cancelRequested)()) {
        sink->cancelled = true;
        return 1; // makes curl stop with CURLE_ABORTED_BY_CALLBACK
    }
    return 0;
}

bool IsRedirect(long status) {
    return status >= 300 && status < 400;
}

// A failed transfer after a 200 broke off in the body; before it, no usable answer came.
HttpFailure ClassifyFailure(CURLcode code, long status, curl_off_t elapsedUs, const HttpOptions& options) {
    // A status other than 200 here, such as 0 after a failed connection or a 3xx left by too many
    // redirects, means no usable answer came.
    if (status != 200)
        return HttpFailure::Connect;
    // With totalTimeoutSeconds 60 the bound is 60000000 µs; a CURLE_OPERATION_TIMEDOUT before it
    // comes from the receive limit and counts as Transfer.
    bool overTime = options.totalTimeoutSeconds > 0 &&
                    elapsedUs >= static_cast<curl_off_t>(options.totalTimeoutSeconds) * 1000000;
    return code == CURLE_OPERATION_TIMEDOUT && overTime ? HttpFailure::TimedOut : HttpFailure::Transfer;
}

size_t WriteBody(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    size_t bytes = size * count;
    // With limit 1000 and 900 received, a 200-byte chunk gives 1100 > 1000. The chunk is refused
    // whole and received stays 900.
    if (sink->limit != 0 && sink->received + bytes > sink->limit) {
        sink->tooLarge = true;
        return 0; // makes curl stop with a write error
    }
    sink->received += bytes;
    if (sink->text) {
        sink->text->append(data, bytes);
        return bytes;
    }
    // A short fwrite keeps its errno for HttpResult::systemError.
    if (std::fwrite(data, 1, bytes, sink->file) != bytes) {
        sink->writeFailed = true;
        sink->writeError = errno;
        return 0;
    }
    return bytes;
}

HttpResult Perform(const std::string& url, Sink& sink, const HttpOptions& options) {
    InitialiseCurlOnce();
    HttpResult result;
    CURL* curl = curl_easy_init();
    if (!curl) {
        result.failure = HttpFailure::Client;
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
    const std::string redirectProtocols = RedirectProtocols(url);
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, redirectProtocols.c_str());
    curl_easy_setopt(curl, CURLOPT_USERAGENT, options.userAgent.c_str());
    // At 1 byte per second, a transfer that receives nothing for receiveTimeoutSeconds fails with
    // a time-out.
    if (options.receiveTimeoutSeconds > 0) {
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, options.receiveTimeoutSeconds);
    }
    // curl calls the xferinfo function only when NOPROGRESS is 0, so both are set together.
    if (options.cancelRequested) {
        sink.cancelRequested = &options.cancelRequested;
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, ReportProgress);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &sink);
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    }

    CURLcode code = curl_easy_perform(curl);
    // Every value is read before curl_easy_cleanup, after which the handle is gone.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
    long osErrno = 0;
    curl_easy_getinfo(curl, CURLINFO_OS_ERRNO, &osErrno);
    curl_off_t elapsedUs = 0;
    curl_easy_getinfo(curl, CURLINFO_TOTAL_TIME_T, &elapsedUs);
    curl_easy_cleanup(curl);
    // Counts only accepted bytes, so a chunk that broke the limit is not included.
    result.bodyBytes = sink.received;

    // Cancellation comes first because curl reports it only as an aborted transfer.
    if (sink.cancelled) {
        result.failure = HttpFailure::Cancelled;
        result.error = "The transfer was cancelled.";
    } else if (result.status != 0 && result.status != 200 && !IsRedirect(result.status)) {
        // An error page counts as the server's answer even when its body broke a limit.
        result.failure = HttpFailure::Status;
        result.error = "The server answered with HTTP status " + std::to_string(result.status) + ".";
    } else if (sink.tooLarge) {
        result.failure = HttpFailure::TooLarge;
        result.error = "The server sent more data than expected.";
    } else if (sink.writeFailed) {
        result.failure = HttpFailure::File;
        result.systemError = sink.writeError;
        result.error = "Cannot write the downloaded data.";
    } else if (code != CURLE_OK) {
        result.failure = ClassifyFailure(code, result.status, elapsedUs, options);
        result.systemError = static_cast<int>(osErrno);
        result.error = errorBuffer[0] ? std::string(errorBuffer) : std::string(curl_easy_strerror(code));
    } else if (result.status != 200) {
        result.failure = HttpFailure::Status;
        result.error = "The server answered with HTTP status " + std::to_string(result.status) + ".";
    } else {
        result.ok = true;
    }
    return result;
}

} // namespace

HttpResult Http::Get(const std::string& url, std::string& body, const HttpOptions& options) {
    // Cleared first so an earlier content never mixes with this body.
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
    // "wb" creates the file or truncates an existing one.
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        result.failure = HttpFailure::File;
        result.systemError = errno;
        result.error = "Cannot create " + path + ".";
        return result;
    }
    Sink sink;
    sink.file = file;
    sink.limit = options.maxBodyBytes;
    result = Perform(url, sink, options);
    // Always closed, so buffered bytes are flushed. A close failure replaces only a success, so an
    // earlier failure keeps its own reason.
    bool closed = std::fclose(file) == 0;
    if (result.ok && !closed) {
        result.ok = false;
        result.failure = HttpFailure::File;
        result.systemError = errno;
        result.error = "Cannot write the downloaded data.";
    }
    // Any failure, including one after bytes were written, leaves no partial file at the path.
    if (!result.ok)
        ::unlink(path.c_str());
    return result;
}

} // namespace platform
