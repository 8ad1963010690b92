// How a failed transfer is told apart (no answer, a wrong answer, a cancel), for callers that word
// each case themselves.
#include "platform/Http.h"

#include "tests/support/LocalHttpServer.h"
#include "tests/support/TempFolder.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

using namespace tessoral_test;
using platform::HttpFailure;

namespace {

TEST(HttpFailure, EachFailureHasItsKind) {
    LocalHttpServer server;
    TempFolder folder;
    std::string body;

    server.SetHandler([](const std::string&) { return HttpReply{404, std::string(5000, 'x'), ""}; });
    platform::HttpOptions small;
    small.maxBodyBytes = 10;
    // An error page over the size limit is still the server's answer.
    platform::HttpResult missing = platform::Http::Get(server.BaseAddress() + "/a", body, small);
    EXPECT_EQ(missing.failure, HttpFailure::Status);
    EXPECT_EQ(missing.status, 404);

    server.SetHandler([](const std::string&) { return HttpReply{200, std::string(5000, 'x'), ""}; });
    EXPECT_EQ(platform::Http::Get(server.BaseAddress() + "/a", body, small).failure, HttpFailure::TooLarge);

    server.SetHandler([](const std::string&) { return HttpReply{200, "", ""}; });
    platform::HttpResult empty = platform::Http::Get(server.BaseAddress() + "/a", body);
    EXPECT_TRUE(empty.ok);
    EXPECT_EQ(empty.failure, HttpFailure::None);
    EXPECT_EQ(empty.bodyBytes, 0u);

    platform::HttpResult refused =
        platform::Http::Get("http://127.0.0.1:" + std::to_string(LocalHttpServer::ClosedPort()) + "/", body);
    EXPECT_EQ(refused.failure, HttpFailure::Connect);
    EXPECT_EQ(refused.systemError, ECONNREFUSED);

    platform::HttpResult noFile =
        platform::Http::DownloadToFile(server.BaseAddress() + "/a", folder.File("missing/file"));
    EXPECT_EQ(noFile.failure, HttpFailure::File);
    EXPECT_EQ(noFile.systemError, ENOENT);
}

// The server holds its answer until the transfer has returned: a transfer that returns before the
// answer was ended by the cancel. After fifteen seconds the server answers anyway, so that a broken
// cancel fails instead of hanging; that is long for a cancel on a loaded machine, and shorter than the
// transfer's own minute, after which the client would give up by itself.
TEST(HttpFailure, CancelEndsATransferThatWaitsForTheServer) {
    // Declared before the server, so they outlive the handler that the server's thread may still run.
    std::atomic<bool> asked{false};
    std::atomic<bool> release{false};
    std::atomic<bool> answered{false};
    LocalHttpServer server;
    server.SetHandler([&](const std::string&) {
        asked.store(true);
        for (int i = 0; i < 1500 && !release.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        answered.store(!release.load());
        return HttpReply{200, "late", ""};
    });
    platform::HttpOptions options;
    options.cancelRequested = [&] { return asked.load(); };
    std::string body;
    platform::HttpResult result = platform::Http::Get(server.BaseAddress() + "/slow", body, options);
    EXPECT_FALSE(answered.load()) << "the transfer waited for the server's answer";
    release.store(true);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.failure, HttpFailure::Cancelled);
    EXPECT_TRUE(body.empty());
}

} // namespace
