// Catalogue packages for the update tests, built at test time with the system's tar from a
// native database text, and a look at the update's temporary files left in a folder.
#pragma once

#include "platform/RunProcess.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/TempFolder.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace catalogue_test {

inline constexpr char kNestedMember[] = "psrcat_tar/psrcat.db";

// A native database of `rows` named pulsars, catalogue version 9.9.
inline std::string SmallDatabase(int rows) {
    std::string text = "#CATALOGUE 9.9\n";
    for (int i = 0; i < rows; ++i)
        text += "PSRJ J" + std::to_string(1000 + i) + "+0000\nF0 2\n@-----\n";
    return text;
}

// A gzip-compressed tar holding `database` as `member`.
inline std::string BuildPackage(const std::string& member, const std::string& database) {
    static tessoral_test::TempFolder folder;
    static int counter = 0;
    std::string staging = folder.Path() + "/staging" + std::to_string(++counter);
    std::filesystem::create_directories(std::filesystem::path(staging + "/" + member).parent_path());
    tessoral_test::WriteFileBytes(staging + "/" + member, database);
    std::string package = staging + ".tar.gz";
    platform::ProcessResult run =
        platform::RunProcess("/usr/bin/tar", {"-czf", package, "-C", staging, member}, "/dev/null", {});
    EXPECT_EQ(run.outcome, platform::ProcessOutcome::Exited);
    EXPECT_EQ(run.exitCode, 0);
    return tessoral_test::ReadFileBytes(package);
}

// A gzip-compressed tar whose `member` is a link (hard, or symbolic when `symbolic`) to a whole
// database of 100 pulsars stored beside it as real.db, which tar stores first.
inline std::string BuildLinkPackage(const std::string& member, bool symbolic) {
    static tessoral_test::TempFolder folder;
    static int counter = 0;
    const std::string staging = folder.Path() + "/links" + std::to_string(++counter);
    const std::filesystem::path link = std::filesystem::path(staging) / member;
    std::filesystem::create_directories(link.parent_path());
    const std::filesystem::path target = link.parent_path() / "real.db";
    tessoral_test::WriteFileBytes(target.string(), SmallDatabase(100));
    if (symbolic)
        std::filesystem::create_symlink("real.db", link);
    else
        std::filesystem::create_hard_link(target, link);
    const std::string stored = std::filesystem::relative(target, staging).string();
    const std::string package = staging + ".tar.gz";
    platform::ProcessResult run = platform::RunProcess(
        "/usr/bin/tar", {"-czf", package, "-C", staging, stored, member}, "/dev/null", {});
    EXPECT_EQ(run.outcome, platform::ProcessOutcome::Exited);
    EXPECT_EQ(run.exitCode, 0);
    return tessoral_test::ReadFileBytes(package);
}

// Each test runs in a process of its own, so packages are built on first use only.
inline const std::string& RealPackage() {
    static const std::string package =
        BuildPackage(kNestedMember, tessoral_test::ReadFileBytes(TESSORAL_TEST_DATA "/catalogue/psrcat.db"));
    return package;
}
inline const std::string& SmallPackage() {
    static const std::string package = BuildPackage(kNestedMember, SmallDatabase(100));
    return package;
}

// Files in `folder` named like the update's temporary files.
inline std::vector<std::string> TempFilesIn(const std::string& folder) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        if (name.rfind("ZQT", 0) == 0)
            found.push_back(name);
    }
    return found;
}

// A server side that takes the request and then stalls, like a slow link, until the test releases
// it and answers with `body`. After fifteen seconds it answers unreleased, so that a client that cannot
// stop waiting fails its test instead of hanging it, and AnsweredUnreleased says so; that is long for a
// cancel on a loaded machine, and shorter than the update's 20 seconds without data, after which the
// client would give up on its own. The handler shares its flags, so it may still be finishing on the
// server's thread after this object is gone.
class StalledServer {
public:
    std::function<tessoral_test::HttpReply(const std::string&)> Handler(std::string body) {
        return [flags = flags_, body](const std::string&) {
            flags->asked.store(true);
            for (int i = 0; i < 1500 && !flags->released.load(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (!flags->released.load())
                flags->answeredUnreleased.store(true);
            return tessoral_test::HttpReply{200, body, ""};
        };
    }
    void WaitForRequest() const {
        while (!flags_->asked.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    void Release() { flags_->released.store(true); }
    // True when the client had the answer without the test's release: it waited the stall out.
    bool AnsweredUnreleased() const { return flags_->answeredUnreleased.load(); }

private:
    struct Flags {
        std::atomic<bool> asked{false};
        std::atomic<bool> released{false};
        std::atomic<bool> answeredUnreleased{false};
    };
    std::shared_ptr<Flags> flags_ = std::make_shared<Flags>();
};

} // namespace catalogue_test
