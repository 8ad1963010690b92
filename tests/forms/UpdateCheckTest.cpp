/*
 * Tests the update check in pieces: the stamp and address format, the parsing of a version file,
 * and whole checks against a local HTTP server, a closed port and an injected file-open fault.
 * Each whole check takes the installed version "1.0.0" and returns the text shown to the user.
 * Each one must also leave no Tessoral_version.txt in the download folder, whatever the outcome.
 */
#include "app/UpdateCheck.h"

#include "platform/FileFaults.h"
#include "platform/Files.h"
#include "platform/SystemError.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/TempFolder.h"

#include <cerrno>
#include <gtest/gtest.h>

using namespace tessoral_test;

namespace {

const char kLatest[] = "You have the latest version of Tessoral 1.0.0.";
const char kInvalid[] = "The Tessoral version file is invalid.\nThe VERSION entry was not found.";
const char kNoConnection[] =
    "Error connecting to the web site.\nPlease check your Internet connection and try again.";

// Expected text when the published version differs from the installed 1.0.0.
std::string Newer(const std::string& published) {
    return "A newer version of Tessoral is available.\n\nInstalled version: 1.0.0\nAvailable version: " +
           published + "\n\nPlease download it from:\nhttps://www.tessoral.example";
}

} // namespace

TEST(UpdateCheck, StampAndAddress) {
    platform::BrokenDownTime t;
    t.year = 2026;
    t.month = 10;
    t.day = 8;
    t.hour = 4;
    t.minute = 5;
    t.second = 9;
    t.milliseconds = 25;
    // The fields are written with fixed widths (year 4, month to second 2 each, milliseconds 3):
    // 2026|10|08|04|05|09|025, 17 digits in all.
    EXPECT_EQ(UpdateCheckStamp(t), "20261008040509025");
    // The file name and a check query holding the stamp are appended to the base address, which
    // already ends in '/'.
    EXPECT_EQ(UpdateCheckAddress("http://127.0.0.1:8080/", "1"),
              "http://127.0.0.1:8080/tessoral_version.txt?check=1");
}

TEST(UpdateCheck, FindsTheFirstVersionLine) {
    struct Case {
        std::string file;
        std::optional<std::string> version;
    };
    // Only the first VERSION line counts: an empty value there gives no version even when a later
    // line holds one. Blanks and CR are cut, a UTF-8 or UTF-16 byte-order mark is skipped, and the
    // key is case-sensitive. The UTF-16 strings get explicit lengths because they contain zero
    // bytes.
    const Case cases[] = {
        {"VERSION=1.0.1\n", "1.0.1"},
        {"  VERSION= 1.0.0  \r\n", "1.0.0"},
        {"# comment\r\nNAME=x\r\nVERSION=2.0\r\nVERSION=3.0\r\n", "2.0"},
        {"\xEF\xBB\xBFVERSION=1.2.3", "1.2.3"},
        {std::string("\xFF\xFEV\0=\0"
                     "1\0",
                     8),
         std::nullopt}, // UTF-16 "V=1": no VERSION key
        {std::string("\xFF\xFEV\0E\0R\0S\0I\0O\0N\0=\0"
                     "9\0",
                     20),
         "9"},
        {"VERSION=\nVERSION=1.0.0\n", std::nullopt},
        {"version=1.0.1\n", std::nullopt},
        {"no version here", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FindPublishedVersion(c.file), c.version) << c.file;
}

TEST(UpdateCheck, AnswersOfTheServer) {
    struct Case {
        HttpReply reply;
        std::string message;
    };
    // Any differing version, older ones too, is reported as newer. Only HTTP 200 bodies are
    // parsed. A 302 is followed to its location, which the handler answers with 1.0.1.
    const Case cases[] = {
        {{200, "VERSION=1.0.1\r\n", ""}, Newer("1.0.1")},
        {{200, "VERSION=0.9.0\r\n", ""}, Newer("0.9.0")},
        {{200, "VERSION= 1.0.0 \r\n", ""}, kLatest},
        {{200, "HELLO=1\r\n", ""}, kInvalid},
        {{200, "VERSION=\r\n", ""}, kInvalid},
        // An error page is never read as a version file, whatever it holds.
        {{404, "VERSION=9.9.9\r\n", ""}, kNoConnection},
        {{500, "VERSION=9.9.9\r\n", ""}, kNoConnection},
        {{302, "", "/moved/tessoral_version.txt"}, Newer("1.0.1")},
    };
    LocalHttpServer server;
    TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply.status);
        // The handler captures the current case by reference. rfind at position 0 tests whether
        // the target starts with /moved/.
        server.SetHandler([&c](const std::string& target) {
            if (target.rfind("/moved/", 0) == 0)
                return HttpReply{200, "VERSION=1.0.1\n", ""};
            return c.reply;
        });
        // A leftover from an earlier check must not be read instead of the answer.
        WriteFileBytes(folder.File("Tessoral_version.txt"), "VERSION=7.7.7\n");
        EXPECT_EQ(CheckForUpdates(server.BaseAddress(), folder.Path(), "20261018120000000", "1.0.0"),
                  c.message);
        // The downloaded file is removed after every outcome, errors included.
        EXPECT_FALSE(platform::FileExists(folder.File("Tessoral_version.txt")));
    }
}

TEST(UpdateCheck, NoServerIsAConnectionError) {
    TempFolder folder;
    // Nothing listens on this port, so the connection fails before any file is written.
    std::string address = "http://127.0.0.1:" + std::to_string(LocalHttpServer::ClosedPort());
    EXPECT_EQ(CheckForUpdates(address, folder.Path(), "1", "1.0.0"), kNoConnection);
    EXPECT_FALSE(platform::FileExists(folder.File("Tessoral_version.txt")));
}

TEST(UpdateCheck, ADownloadedFileThatCannotBeReadIsReportedAndRemoved) {
    LocalHttpServer server;
    server.SetHandler([](const std::string&) { return HttpReply{200, "VERSION=1.0.1\r\n", ""}; });
    TempFolder folder;
    // The fault makes opening the downloaded file fail with EIO. It is cleared before the checks
    // below so that FileExists is not affected by it.
    platform::InjectFileFault(platform::FileStep::Open, EIO);
    const std::string message = CheckForUpdates(server.BaseAddress(), folder.Path(), "1", "1.0.0");
    platform::ClearFileFaults();
    EXPECT_EQ(message,
              "Error while reading the Tessoral version file:\n" + platform::SystemErrorMessage(EIO));
    EXPECT_FALSE(platform::FileExists(folder.File("Tessoral_version.txt")));
}
