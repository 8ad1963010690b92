/*
 * Runs platform::Http::Get and DownloadToFile against a local test server whose handler each test
 * replaces, and checks what the HttpResult says. Only status 200 counts as success; a failure
 * carries its status, a fixed error sentence and an empty body. The file tests check the body
 * limit, redirects, a refused connection and the redirect protocols that RedirectProtocols allows.
 */
#include "platform/Http.h"

#include "platform/Files.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

using namespace tessoral_test;

TEST(Http, OnlyStatus200IsSuccess) {
    LocalHttpServer server;
    std::string body;
    server.SetHandler([](const std::string&) { return HttpReply{200, "payload", ""}; });
    platform::HttpResult ok = platform::Http::Get(server.BaseAddress() + "/a", body);
    EXPECT_TRUE(ok.ok) << ok.error;
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(body, "payload");

    // The body still holds "payload" from the call above. Expecting it empty shows that a failed
    // Get clears the body and does not keep the server's error page in it.
    server.SetHandler([](const std::string&) { return HttpReply{404, "missing", ""}; });
    platform::HttpResult missing = platform::Http::Get(server.BaseAddress() + "/a", body);
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.status, 404);
    EXPECT_TRUE(body.empty());
    // The wording is checked exactly, with the status number put into the sentence.
    EXPECT_EQ(missing.error, "The server answered with HTTP status 404.");
}

TEST(Http, BodyLimitAndFailedDownloadLeaveNoFile) {
    LocalHttpServer server;
    TempFolder folder;
    server.SetHandler([](const std::string&) { return HttpReply{200, std::string(5000, 'x'), ""}; });
    platform::HttpOptions options;
    options.maxBodyBytes = 1000;
    platform::HttpResult tooLarge =
        platform::Http::DownloadToFile(server.BaseAddress() + "/big", folder.File("big.bin"), options);
    EXPECT_FALSE(tooLarge.ok);
    EXPECT_EQ(tooLarge.error, "The server sent more data than expected.");
    // A body that runs past the limit fails the download and leaves nothing at the target name.
    EXPECT_FALSE(platform::FileExists(folder.File("big.bin")));

    // A limit of 0 means no limit: the same 5000-byte body is then written whole under the same
    // name.
    options.maxBodyBytes = 0;
    platform::HttpResult whole =
        platform::Http::DownloadToFile(server.BaseAddress() + "/big", folder.File("big.bin"), options);
    EXPECT_TRUE(whole.ok) << whole.error;
    EXPECT_EQ(ReadFileBytes(folder.File("big.bin")).size(), 5000u);
}

TEST(Http, RedirectsAreFollowedAndUnreachableServersFail) {
    LocalHttpServer server;
    server.SetHandler([](const std::string& target) {
        if (target == "/old")
            return HttpReply{301, "", "/new"};
        return HttpReply{200, "moved here", ""};
    });
    std::string body;
    platform::HttpResult moved = platform::Http::Get(server.BaseAddress() + "/old", body);
    EXPECT_TRUE(moved.ok) << moved.error;
    EXPECT_EQ(body, "moved here");
    // The server records each target in order, so this proves that exactly one hop was taken and
    // that the relative "/new" was asked of the same server.
    EXPECT_EQ(server.Requests(), (std::vector<std::string>{"/old", "/new"}));

    platform::HttpResult refused =
        platform::Http::Get("http://127.0.0.1:" + std::to_string(LocalHttpServer::ClosedPort()) + "/", body);
    EXPECT_FALSE(refused.ok);
    // Status 0 means that no HTTP answer came at all.
    EXPECT_EQ(refused.status, 0);
    EXPECT_FALSE(refused.error.empty());
}

TEST(Http, ATransferThatStartsEncryptedIsNeverRedirectedOffIt) {
    struct Case {
        const char* url;
        const char* protocols;
    };
    const Case cases[] = {
        {"https://www.atnf.csiro.au/research/pulsar/psrcat/psrcat_pkg.tar.gz", "https"},
        {"HTTPS://www.example.org/version.txt", "https"},
        {"http://127.0.0.1:8080/psrcat_pkg.tar.gz", "http,https"},
        {"httpsx", "http,https"},
    };
    // A scheme of https in any letter case allows https only. Anything else allows both, including
    // "httpsx", which only starts with those letters.
    for (const Case& c : cases)
        EXPECT_EQ(platform::RedirectProtocols(c.url), c.protocols) << c.url;
}
