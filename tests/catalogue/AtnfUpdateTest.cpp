// The catalogue update end to end against a local HTTP server and the system's tar: packages are
// built here from the real native database, and every failure must leave the old catalogue file
// byte for byte and no temporary file behind.
#include "catalogue/AtnfUpdate.h"
#include "catalogue/AtnfBuildThread.h"
#include "catalogue/LocalAtnfCatalog.h"
#include "platform/FileFaults.h"
#include "platform/Files.h"
#include "platform/SystemError.h"
#include "tests/catalogue/AtnfPackages.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/TempFolder.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Declared so posix_spawnp can hand the current environment to the spawned sleep process.
extern char** environ;

namespace {

using namespace tessoral_test;
using TessoralAtnf::AtnfUpdateOptions;
using TessoralAtnf::AtnfUpdateResult;
using namespace catalogue_test;

// Every failing case is checked against these exact bytes. The text need not parse as a catalogue,
// because the checks compare bytes and never parse it.
constexpr char kOldCatalogue[] = "# TESSORAL_ATNF 1\nthe catalogue before the update\n";
// One sentence covers every case where extraction leaves no usable database: a truncated or
// non-archive body, a missing member, an empty or linked member, and a tar killed by a cancel.
constexpr char kNoDatabase[] =
    "Downloaded ATNF archive is invalid or psrcat.db was not found. Existing catalogue retained.";
// With the default options, 99 pulsars get this sentence while 100 pass, as the accepted cases
// show.
constexpr char kTooFew[] =
    "ATNF package contains unexpectedly few pulsars; refusing to replace the catalogue.";

// Each test gets a fresh TempFolder, a local HTTP server and a cancel flag. The options send the
// download to that server and keep temporary files in the fixture's tmp folder.
class AtnfUpdate : public ::testing::Test {
protected:
    // The folders are created before the old catalogue is written, so the write has a parent
    // folder. The URL uses kAtnfPackagePath, so the handlers installed by Serve match the request.
    void SetUp() override {
        std::filesystem::create_directories(CatalogueFolder());
        std::filesystem::create_directories(TempFolderPath());
        WriteFileBytes(Target(), kOldCatalogue);
        options_.packageUrl = server_.BaseAddress() + TessoralAtnf::kAtnfPackagePath;
        options_.tempFolder = TempFolderPath();
    }
    // Faults are cleared before the checks so an injected fault cannot reach a later test. Every
    // test, failing or not, must leave no temporary file in either folder.
    void TearDown() override {
        platform::ClearFileFaults();
        EXPECT_TRUE(TempFilesIn(CatalogueFolder()).empty());
        EXPECT_TRUE(TempFilesIn(TempFolderPath()).empty());
    }

    std::string CatalogueFolder() const { return work_.File("program"); }
    std::string TempFolderPath() const { return work_.File("tmp"); }
    // The target lies in CatalogueFolder, so the update's temporary file beside it is counted by
    // TempFilesIn(CatalogueFolder()).
    std::string Target() const { return work_.File("program/Tessoral_ATNF.txt"); }

    // Only the package path gets the given reply; any other target gets 404. status and body are
    // captured by value, so the handler stays valid after Serve returns.
    void Serve(int status, const std::string& body) {
        server_.SetHandler([status, body](const std::string& target) {
            if (target != TessoralAtnf::kAtnfPackagePath)
                return HttpReply{404, "", ""};
            return HttpReply{status, body, ""};
        });
    }
    // cancel_ is an atomic and cannot be copied, so the running update shares this very flag, and
    // a store from another thread reaches it.
    AtnfUpdateResult Run() { return TessoralAtnf::RunAtnfUpdate(Target(), cancel_, options_); }

    // The message must match exactly and the target must still hold kOldCatalogue byte for byte.
    void ExpectFailureKeepsOldCatalogue(const AtnfUpdateResult& result, const std::string& message) {
        EXPECT_FALSE(result.success);
        EXPECT_EQ(result.message, message);
        EXPECT_EQ(ReadFileBytes(Target()), kOldCatalogue);
    }

    TempFolder work_;
    LocalHttpServer server_;
    // 0 lets the update run; the tests store 1 to cancel it.
    std::atomic<std::int32_t> cancel_{0};
    // Changes made by one loop case persist into the next, so each case sets the fields it depends
    // on.
    AtnfUpdateOptions options_;
};

// RealPackage holds version 1.66 with 3282 pulsars. The test also checks for exactly one request,
// to the package path, sent with the expected User-Agent.
TEST_F(AtnfUpdate, RealPackageReplacesTheCatalogue) {
    Serve(200, RealPackage());
    AtnfUpdateResult result = Run();
    ASSERT_TRUE(result.success) << result.message;
    EXPECT_EQ(result.message, "ATNF version 1.66: 3282 pulsars saved in " + Target());
    TessoralAtnf::Catalog written;
    std::string error;
    ASSERT_TRUE(ParseLocalAtnfCatalog(LoadLocalAtnfText(Target()), written, error)) << error;
    EXPECT_EQ(written.version, "1.66");
    EXPECT_EQ(written.rows.size(), 3282u);
    EXPECT_EQ(server_.Requests(), (std::vector<std::string>{TessoralAtnf::kAtnfPackagePath}));
    EXPECT_EQ(server_.UserAgents(), (std::vector<std::string>{"Tessoral ATNF catalogue"}));
    // The new catalogue is as readable as any file this process creates, not private to its owner.
    WriteFileBytes(work_.File("fresh"), "x");
    // Comparing with a file created just now makes the expectation follow the process's umask
    // instead of a fixed mode.
    EXPECT_EQ(std::filesystem::status(Target()).permissions(),
              std::filesystem::status(work_.File("fresh")).permissions());
}

// The cases run in one fixture, so each overwrites the catalogue left by the one before. The last
// case deletes the target first and must still succeed.
TEST_F(AtnfUpdate, AcceptedPackages) {
    struct Case {
        const char* name;
        std::string package;
        bool limitIsPackageSize; // a package of exactly the size limit passes
        bool noOldCatalogue;
    };
    const Case cases[] = {
        {"database at the top level", BuildPackage("psrcat.db", SmallDatabase(100)), false, false},
        {"exactly the size limit", SmallPackage(), true, false},
        {"first catalogue", SmallPackage(), false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Serve(200, c.package);
        // The limit is set in every case because options_ carries over; for the boundary case it
        // equals the package size exactly.
        options_.maxPackageBytes =
            c.limitIsPackageSize ? c.package.size() : TessoralAtnf::kAtnfPackageSizeLimit;
        // With no existing target, the update must create the catalogue rather than fail on a
        // missing file.
        if (c.noOldCatalogue)
            std::filesystem::remove(Target());
        AtnfUpdateResult result = Run();
        ASSERT_TRUE(result.success) << result.message;
        EXPECT_EQ(result.message, "ATNF version 9.9: 100 pulsars saved in " + Target());
        TessoralAtnf::Catalog written;
        std::string error;
        EXPECT_TRUE(ParseLocalAtnfCatalog(LoadLocalAtnfText(Target()), written, error)) << error;
        EXPECT_EQ(written.rows.size(), 100u);
    }
}

// HTTP errors keep the local file; an oversized or empty body is stopped before extraction;
// archives without a non-empty psrcat.db give kNoDatabase; 99 pulsars give kTooFew.
TEST_F(AtnfUpdate, RejectedDownloadsAndPackagesKeepTheOldCatalogue) {
    struct Case {
        const char* name;
        int status;
        std::string body;
        std::uint64_t limit;
        std::string message;
    };
    // The over-limit sentence is fixed text naming 64 MiB; it does not carry the limit passed in
    // the options.
    const std::uint64_t full = TessoralAtnf::kAtnfPackageSizeLimit;
    const std::string& small = SmallPackage();
    // The size case sets the limit to one byte below the package size, so the package is refused.
    // The last case passes parsing of the native database but is stopped by the read-back of the
    // written file.
    const Case cases[] = {
        {"not found", 404, "no such file", full,
         "ATNF server returned HTTP 404. Existing local catalogue retained."},
        {"server error", 500, "", full, "ATNF server returned HTTP 500. Existing local catalogue retained."},
        {"one byte over the limit", 200, small, small.size() - 1, "ATNF download exceeds 64 MiB."},
        {"empty body", 200, "", full, "ATNF returned an empty download."},
        {"truncated gzip", 200, small.substr(0, small.size() / 2), full, kNoDatabase},
        {"not an archive", 200, "<html>maintenance</html>", full, kNoDatabase},
        {"no psrcat.db member", 200, BuildPackage("psrcat_tar/other.db", SmallDatabase(100)), full,
         kNoDatabase},
        {"99 pulsars", 200, BuildPackage(kNestedMember, SmallDatabase(99)), full, kTooFew},
        {"database without version", 200, BuildPackage(kNestedMember, "PSRJ J0000+0000\n@-----\n"), full,
         "Native ATNF database lacks #CATALOGUE version or pulsar records."},
        // A member that extracts to nothing holds no database, whatever tar says.
        {"empty database", 200, BuildPackage(kNestedMember, ""), full, kNoDatabase},
        {"psrcat.db a symbolic link", 200, BuildLinkPackage(kNestedMember, true), full, kNoDatabase},
        {"psrcat.db a hard link", 200, BuildLinkPackage(kNestedMember, false), full, kNoDatabase},
        {"top-level psrcat.db a symbolic link", 200, BuildLinkPackage("psrcat.db", true), full, kNoDatabase},
        // A name the local file cannot carry: the read-back check stops it before the move.
        {"record named only by '*'", 200,
         BuildPackage(kNestedMember, SmallDatabase(100) + "PSRJ *\n@-----\n"), full,
         "ATNF extract validation failed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case installs its own handler, replacing the one from the case before.
        Serve(c.status, c.body);
        options_.maxPackageBytes = c.limit;
        ExpectFailureKeepsOldCatalogue(Run(), c.message);
        // Checking here, inside the SCOPED_TRACE, ties a leftover file to the case that left it;
        // the TearDown check would only catch it after the whole loop.
        EXPECT_TRUE(TempFilesIn(CatalogueFolder()).empty());
        EXPECT_TRUE(TempFilesIn(TempFolderPath()).empty());
    }
}

// 8u << 20 is 8,388,608 bytes of '#' after 100 records, against a 1,048,576-byte limit. The
// package itself stays small because the filler compresses well.
TEST_F(AtnfUpdate, ADatabaseThatUnpacksPastItsLimitStopsTheUpdate) {
    // A few kilobytes of package that unpack to 8 MiB, against a limit of 1 MiB.
    std::string database = SmallDatabase(100);
    database += std::string(8u << 20, '#');
    Serve(200, BuildPackage(kNestedMember, database));
    options_.maxDatabaseBytes = 1u << 20;
    ExpectFailureKeepsOldCatalogue(Run(), "ATNF file size is invalid (limit 64 MiB).");
}

// First the target is read-only (0444) and the update fails with the EACCES text. Then it is set
// to 0640, and the replaced file must keep 0640 instead of taking a default mode.
TEST_F(AtnfUpdate, AReadOnlyCatalogueIsNotReplacedAndAWritableOneKeepsItsMode) {
    namespace fs = std::filesystem;
    Serve(200, SmallPackage());
    fs::permissions(Target(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    ExpectFailureKeepsOldCatalogue(Run(), "Cannot replace " + Target() +
                                              ". Check permissions or file locks. " +
                                              platform::SystemErrorText(EACCES));

    // owner read and write plus group read, 0640.
    const fs::perms ownerAndGroup = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
    fs::permissions(Target(), ownerAndGroup);
    AtnfUpdateResult result = Run();
    ASSERT_TRUE(result.success) << result.message;
    EXPECT_NE(ReadFileBytes(Target()), kOldCatalogue);
    EXPECT_EQ(fs::status(Target()).permissions(), ownerAndGroup);
}

TEST_F(AtnfUpdate, UnreachableServerNamesTheSystemError) {
    // ClosedPort gives a port nothing listens on, so the connection is refused.
    options_.packageUrl = "http://127.0.0.1:" + std::to_string(LocalHttpServer::ClosedPort()) + "/pkg.tar.gz";
    AtnfUpdateResult result = Run();
    EXPECT_FALSE(result.success);
    // rfind(prefix, 0) == 0 checks only that the message starts with the prefix; the system text
    // inside the parentheses is not fixed.
    EXPECT_EQ(
        result.message.rfind("ATNF download failed. system error " + std::to_string(ECONNREFUSED) + " (", 0),
        0u)
        << result.message;
    EXPECT_EQ(ReadFileBytes(Target()), kOldCatalogue);
}

TEST_F(AtnfUpdate, BodyThatBreaksOffIsANetworkReadFailure) {
    const std::string& package = SmallPackage();
    const std::size_t sent = package.size() / 2;
    // Half the package is sent and the other half is given as the reply's fourth field. The update
    // must report a read failure, not a size or archive error.
    server_.SetHandler([&package, sent](const std::string&) {
        return HttpReply{200, package.substr(0, sent), "", package.size() - sent};
    });
    ExpectFailureKeepsOldCatalogue(Run(), "ATNF network read failed.");
}

TEST_F(AtnfUpdate, TarThatCannotStartEndsTheUpdateAtOnce) {
    Serve(200, SmallPackage());
    // Present but not executable: the start itself fails, which is not a missing member.
    options_.tarPath = work_.File("tar-without-execute-bit");
    WriteFileBytes(options_.tarPath, "#!/bin/sh\nexit 0\n");
    // owner_read alone leaves the script without an execute bit, so starting it fails.
    std::filesystem::permissions(options_.tarPath, std::filesystem::perms::owner_read);
    ExpectFailureKeepsOldCatalogue(Run(), "Cannot start tar for ATNF extraction.");
    // Exactly one request: the download happened before tar was started, and nothing was tried
    // again after the start failed.
    EXPECT_EQ(server_.Requests().size(), 1u);
}

TEST_F(AtnfUpdate, TemporaryFolderThatIsNotThereFailsBeforeAnyDownload) {
    Serve(200, SmallPackage());
    // With no folder in the options, the update falls back to TMPDIR, which points at a folder
    // that does not exist.
    options_.tempFolder.clear();
    const char* previous = std::getenv("TMPDIR");
    const std::string previousValue = previous ? previous : "";
    ::setenv("TMPDIR", work_.File("no-such-folder").c_str(), 1);
    AtnfUpdateResult result = Run();
    // TMPDIR is restored right after Run so that later tests see the original value.
    if (previous)
        ::setenv("TMPDIR", previousValue.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
    ExpectFailureKeepsOldCatalogue(result, "Cannot find temporary directory.");
    // No request reached the server, so the folder check runs before the download.
    EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(AtnfUpdate, MissingTarFailsBeforeAnyDownload) {
    Serve(200, SmallPackage());
    // The configured path names a file that does not exist; the sentence quotes that path.
    options_.tarPath = work_.File("no-such-tar");
    ExpectFailureKeepsOldCatalogue(Run(),
                                   "tar is unavailable. This catalogue updater requires the tar utility at " +
                                       options_.tarPath + " (Debian package tar).");
    EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(AtnfUpdate, UnwritableCatalogueFolderFailsBeforeAnyDownload) {
    Serve(200, SmallPackage());
    // The third temporary file is the one beside the target.
    platform::InjectFileFault(platform::FileStep::CreateTemp, EACCES, 2);
    // The folder in the sentence ends with the '/' the update appends to the catalogue folder.
    ExpectFailureKeepsOldCatalogue(Run(), "Cannot create ATNF temporary file in " + CatalogueFolder() +
                                              "/. Check folder write permission. " +
                                              platform::SystemErrorText(EACCES));
    EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(AtnfUpdate, RefusedReplacementKeepsTheOldCatalogue) {
    Serve(200, SmallPackage());
    // The new catalogue is written, but the move onto the target fails with EBUSY.
    platform::InjectFileFault(platform::FileStep::Replace, EBUSY);
    ExpectFailureKeepsOldCatalogue(Run(), "Cannot replace " + Target() +
                                              ". Check permissions or file locks. " +
                                              platform::SystemErrorText(EBUSY));
}

TEST_F(AtnfUpdate, FailedWriteOfTheNewCatalogueKeepsTheOldOne) {
    Serve(200, SmallPackage());
    platform::InjectFileFault(platform::FileStep::Write, ENOSPC);
    AtnfUpdateResult result = Run();
    EXPECT_FALSE(result.success);
    // Only the system's message text for ENOSPC must appear somewhere in the result; the rest of
    // the sentence is not fixed.
    EXPECT_NE(result.message.find(platform::SystemErrorMessage(ENOSPC)), std::string::npos) << result.message;
    EXPECT_EQ(ReadFileBytes(Target()), kOldCatalogue);
}

TEST_F(AtnfUpdate, FolderSyncFailureAfterTheMoveIsStillASuccess) {
    Serve(200, SmallPackage());
    // Syncs in order: the new file's write, the move's source, the folder after the rename.
    platform::InjectFileFault(platform::FileStep::Sync, EIO, 2);
    AtnfUpdateResult result = Run();
    EXPECT_TRUE(result.success) << result.message;
    EXPECT_NE(ReadFileBytes(Target()), kOldCatalogue);
}

TEST_F(AtnfUpdate, CancelDuringTheDownloadStopsPromptly) {
    // StalledServer holds its reply until Release, so the update can only end by reacting to the
    // cancel.
    StalledServer stalled;
    server_.SetHandler(stalled.Handler(SmallPackage()));
    auto update = std::async(std::launch::async, [this] { return Run(); });
    stalled.WaitForRequest();
    cancel_.store(1);
    // Ended by the cancel, not by the server's answer.
    update.wait();
    // If the server had answered before Release, the wait could have ended by the reply rather
    // than by the cancel.
    EXPECT_FALSE(stalled.AnsweredUnreleased());
    // The release lets the server thread finish before the fixture is destroyed.
    stalled.Release();
    ExpectFailureKeepsOldCatalogue(update.get(), "ATNF download cancelled.");
}

TEST_F(AtnfUpdate, WorkerThreadLeavesItsResultBeforeDone) {
    Serve(200, SmallPackage());
    TTessoralAtnfBuildThread worker(Target(), options_);
    worker.Start();
    worker.WaitFor();
    // Done is read after WaitFor; Success and ResultMessage must already be set once Done is 1.
    EXPECT_EQ(worker.Done.load(), 1);
    EXPECT_TRUE(worker.Success);
    EXPECT_EQ(worker.ResultMessage, "ATNF version 9.9: 100 pulsars saved in " + Target());
}

TEST_F(AtnfUpdate, WorkerFreedWhileItRunsStopsInsteadOfWaitingOutTheDownload) {
    StalledServer stalled;
    server_.SetHandler(stalled.Handler(SmallPackage()));
    auto worker = std::make_unique<TTessoralAtnfBuildThread>(Target(), options_);
    worker->Start();
    stalled.WaitForRequest();
    // The destructor runs while the download is stalled and must stop the update without waiting
    // for the server to reply.
    worker.reset();
    EXPECT_FALSE(stalled.AnsweredUnreleased()) << "freeing the worker waited out the download";
    stalled.Release();
    EXPECT_EQ(ReadFileBytes(Target()), kOldCatalogue);
}

TEST_F(AtnfUpdate, CancelDuringExtractionKillsTar) {
    Serve(200, SmallPackage());
    // A tar that would run for a minute and a half; it marks its start so the cancel lands while it
    // runs. An update back within the minute's watchdog killed it, however slow the machine.
    std::string started = work_.File("tar-started");
    options_.tarPath = work_.File("slow-tar");
    // The script marks its start and then uses exec, so sleep replaces the shell in the same
    // process. The marker path is single-quoted so blanks in the folder path do not split it.
    WriteFileBytes(options_.tarPath, "#!/bin/sh\n: > '" + started + "'\nexec sleep 90\n");
    std::filesystem::permissions(options_.tarPath, std::filesystem::perms::owner_all);
    auto update = std::async(std::launch::async, [this] { return Run(); });
    // The loop polls every 5 ms so that the cancel lands only while the fake tar is running.
    while (!platform::FileExists(started))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    cancel_.store(1);
    // 60 seconds is less than the script's 90, so a ready result means tar was killed rather than
    // left to finish.
    ASSERT_EQ(update.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "tar was not killed";
    ExpectFailureKeepsOldCatalogue(update.get(), kNoDatabase);
}

TEST_F(AtnfUpdate, CancelAfterTheExtractionStopsBeforeTheMove) {
    Serve(200, SmallPackage());
    // A tar that delivers the database and ends normally; the cancel is raised by the first file
    // write after it (the new catalogue), so it lands after the extraction and before the move
    // however slow the machine is. A cancel raised while tar still ran would kill it instead.
    const std::string database = work_.File("psrcat.db");
    const std::string delivered = work_.File("delivered");
    WriteFileBytes(database, SmallDatabase(100));
    options_.tarPath = work_.File("tar-that-delivers");
    // The fake tar writes the database to its standard output with cat and then leaves the marker
    // file.
    WriteFileBytes(options_.tarPath, "#!/bin/sh\ncat '" + database + "'\n: > '" + delivered + "'\nexit 0\n");
    std::filesystem::permissions(options_.tarPath, std::filesystem::perms::owner_all);
    // The observer cancels on the first file write after the marker exists, which is the write of
    // the new catalogue.
    platform::SetFileStepObserver([this, delivered](platform::FileStep step, std::size_t) {
        if (step == platform::FileStep::Write && platform::FileExists(delivered))
            cancel_.store(1);
    });
    AtnfUpdateResult result = Run();
    // The observer is removed right after Run so it cannot fire in later tests.
    platform::SetFileStepObserver(nullptr);
    // Confirms the observer actually fired, so the cancel sentence came from this path.
    EXPECT_EQ(cancel_.load(), 1);
    ExpectFailureKeepsOldCatalogue(result, "ATNF update cancelled.");
}

// An update killed during its download leaves its package, database and new catalogue files; the
// next update removes them, and leaves the files of an update that still runs in another process
// (a live process's id in their names) and files it did not make.
TEST_F(AtnfUpdate, LeftoversOfAKilledUpdateGoAtTheNextAndALiveUpdatesFilesStay) {
    StalledServer stalled;
    server_.SetHandler(stalled.Handler(SmallPackage()));
    // The child runs the update and is killed with SIGKILL while the download stalls, so none of
    // its cleanup code runs.
    const pid_t killed = ::fork();
    ASSERT_GE(killed, 0);
    if (killed == 0) {
        Run();
        ::_exit(0);
    }
    stalled.WaitForRequest();
    ::kill(killed, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(killed, &status, 0), killed);
    stalled.Release();
    ASSERT_TRUE(WIFSIGNALED(status));
    // What the killed child left behind: the package and database in tmp, and the new catalogue
    // beside the target.
    ASSERT_EQ(TempFilesIn(TempFolderPath()).size(), 2u) << "the killed update's package and database";
    ASSERT_EQ(TempFilesIn(CatalogueFolder()).size(), 1u) << "the killed update's new catalogue";

    char* sleepArgs[] = {const_cast<char*>("sleep"), const_cast<char*>("60"), nullptr};
    pid_t live = 0;
    ASSERT_EQ(::posix_spawnp(&live, "sleep", nullptr, nullptr, sleepArgs, environ), 0);
    char liveTag[16];
    // An unpadded hex pid, for example 4660 gives "1234" and the name "ZQT1234-a1B2c3.tmp".
    // Sixteen bytes hold any 32-bit value in hex with its terminating NUL.
    std::snprintf(liveTag, sizeof liveTag, "%x", static_cast<unsigned>(live));
    const std::string liveName = std::string("ZQT") + liveTag + "-a1B2c3.tmp";
    // Only the first name has the pid-dash form of a live update's file; the other two lack it and
    // must be kept as files the update did not make.
    const std::vector<std::string> kept = {liveName, "ZQTA1B2C3.tmp", "ZQT" + std::string(liveTag) + ".tmp"};
    for (const std::string& name : kept)
        WriteFileBytes(work_.File("tmp/" + name), "in use");
    WriteFileBytes(work_.File("program/" + liveName), "in use");

    Serve(200, SmallPackage());
    // The update runs while sleep is still alive, so the pid in liveName belongs to a running
    // process during the cleanup.
    const AtnfUpdateResult result = Run();
    ::kill(live, SIGKILL);
    ::waitpid(live, &status, 0);
    EXPECT_TRUE(result.success) << result.message;
    std::vector<std::string> inTemp = TempFilesIn(TempFolderPath());
    std::sort(inTemp.begin(), inTemp.end());
    std::vector<std::string> expected = kept;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(inTemp, expected);
    // Only the live name remains. The killed update's catalogue file is gone, and this update's
    // own file was moved onto the target.
    EXPECT_EQ(TempFilesIn(CatalogueFolder()), std::vector<std::string>{liveName});
    // These files are removed here because TearDown requires both folders to hold no temporary
    // files.
    for (const std::string& name : kept)
        std::filesystem::remove(work_.File("tmp/" + name));
    std::filesystem::remove(work_.File("program/" + liveName));
}

TEST(AtnfTempFile, NamesTheFolderItCannotWriteTo) {
    TempFolder folder;
    // The folder is passed with a trailing '/'; the file is created inside it and its name starts
    // with ZQT.
    std::string path = TessoralAtnf::CreateTempFile(folder.Path() + "/");
    EXPECT_EQ(platform::FolderOf(path), folder.Path());
    EXPECT_EQ(std::filesystem::path(path).filename().string().rfind("ZQT", 0), 0u);
    EXPECT_TRUE(platform::FileExists(path));

    std::string missing = folder.File("missing") + "/";
    try {
        TessoralAtnf::CreateTempFile(missing);
        ADD_FAILURE() << "no error for a missing folder";
    } catch (const std::exception& error) {
        // The sentence repeats the folder exactly as given, trailing '/' included, followed by the
        // ENOENT text.
        EXPECT_EQ(std::string(error.what()), "Cannot create ATNF temporary file in " + missing +
                                                 ". Check folder write permission. " +
                                                 platform::SystemErrorText(ENOENT));
    }
}

TEST(AtnfExtractTarMember, WritesTheMemberOrTellsWhyNot) {
    TempFolder folder;
    const std::string database = SmallDatabase(2);
    const std::string archive = folder.File("package.tar.gz");
    WriteFileBytes(archive, BuildPackage(kNestedMember, database));
    const std::string output = folder.File("psrcat.db");
    std::atomic<std::int32_t> cancel{0};

    EXPECT_TRUE(
        TessoralAtnf::ExtractTarMember(TessoralAtnf::kSystemTarPath, archive, output, kNestedMember, cancel));
    EXPECT_EQ(ReadFileBytes(output), database);
    // Only the nested member exists, so asking for a top-level psrcat.db returns false rather than
    // throwing.
    EXPECT_FALSE(
        TessoralAtnf::ExtractTarMember(TessoralAtnf::kSystemTarPath, archive, output, "psrcat.db", cancel));
    try {
        // The output's parent folder is missing, so the output cannot be created and the call
        // throws instead of returning false.
        TessoralAtnf::ExtractTarMember(TessoralAtnf::kSystemTarPath, archive,
                                       folder.File("missing/psrcat.db"), kNestedMember, cancel);
        ADD_FAILURE() << "no error for an output that cannot be created";
    } catch (const std::exception& error) {
        EXPECT_EQ(std::string(error.what()), "Cannot create extraction output.");
    }
}

} // namespace
