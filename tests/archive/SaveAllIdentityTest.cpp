// Save all's input identity, hash cache and observation folder on plain files: the stamp checks around
// hashing, hostile cache values, the folder name and its search, and the Observation_Summary commit.
#include "archive/ArchiveFiles.h"
#include "archive/InputIdentity.h"
#include "archive/ObservationFolder.h"
#include "platform/FileFaults.h"
#include "platform/RegionalSettings.h"

#include "tests/archive/ExpectArchiveError.h"
#include "tests/support/TempFolder.h"

#include <QLocale>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <openssl/sha.h>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace tessoral_test;
namespace fs = std::filesystem;

namespace {

// The MJD of a UTC calendar time, counted from 17 November 1858 with the standard library's calendar.
double Mjd(std::chrono::year_month_day day, int hour, int minute, double second) {
    using namespace std::chrono;
    // The whole days from the MJD epoch to the given date, counted by the calendar-day difference.
    // For example, 18 November 1858 gives 1.
    const double days = static_cast<double>((sys_days{day} - sys_days{1858y / November / 17}).count());
    // Adds the time of day as a fraction of 86400 seconds. For example, 21:30:15 is 77415 s, or
    // about 0.896 of a day.
    return days + (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
}

// Hashes the bytes in one call and writes each of the 32 digest bytes as two hex digits. The
// result is the 64-character upper-case form that the cache and IsSha256Text expect.
std::string Sha256Hex(const std::string& bytes) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    std::string text;
    char pair[3];
    for (unsigned char b : digest) {
        // %02X gives upper-case digits with a leading zero. The buffer of 3 holds the two digits
        // and the terminator.
        std::snprintf(pair, sizeof pair, "%02X", b);
        text += pair;
    }
    return text;
}

// Lists every entry under root at any depth, as paths relative to root. Tests can then compare a
// folder's whole content, stray temporary files included, with one expected vector.
std::vector<std::string> TreeOf(const std::string& root) {
    std::vector<std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        entries.push_back(fs::relative(entry.path(), root).string());
    // Sorting makes the comparison independent of the order in which the directory yields entries.
    std::sort(entries.begin(), entries.end());
    return entries;
}

// The inode and modification time of one path. A second write that replaced a file would change
// the inode, and one that rewrote it in place would change the time.
struct FileTimes {
    ino_t inode;
    timespec modified;
};
FileTimes TimesOf(const std::string& path) {
    struct stat info {};
    // lstat reports a link as itself rather than its target. A failure is recorded as a test
    // failure naming the path, and the zeroed fields are still returned.
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return {info.st_ino, info.st_mtim};
}

} // namespace

// The name is built as source, UTC date, HHMMSS with UTC, duration with an s, and origin, then any
// suffix. The duration is written as a plain number: 3600, 0.5, or 12.3456 shown as 12.346.
TEST(ObservationFolderName, TheVelaExampleAndStartsNearASecondBoundary) {
    using namespace std::chrono;
    const year_month_day day = 2026y / September / 17;
    EXPECT_EQ(ObservationFolderName("Vela", Mjd(day, 21, 30, 15.0), 3600.0, "tessoral"),
              "Vela_2026-09-17_213015UTC_dur3600s_tessoral");
    // Every start within second 15, up to 15.998, must still give 213015. The seconds are cut, not
    // rounded up to 16.
    for (double second : {15.0, 15.25, 15.9, 15.998})
        EXPECT_EQ(ObservationFolderName("Vela", Mjd(day, 21, 30, second), 3600.0, "external"),
                  "Vela_2026-09-17_213015UTC_dur3600s_external")
            << second;
    EXPECT_EQ(ObservationFolderName("B0329+54", Mjd(day, 0, 0, 0.0), 12.3456, "external"),
              "B0329+54_2026-09-17_000000UTC_dur12.346s_external");
    // An empty source becomes UNKNOWN, and the suffix is appended after the origin exactly as
    // given.
    EXPECT_EQ(ObservationFolderName("", Mjd(day, 0, 0, 0.0), 0.5, "tessoral", "_0123456789AB"),
              "UNKNOWN_2026-09-17_000000UTC_dur0.5s_tessoral_0123456789AB");
    // An MJD of 1e9 days lies about 2.7 million years after 1858, so the date is refused with an
    // error rather than formatted.
    EXPECT_EQ(ExpectError([] { ObservationFolderName("Vela", 1e9, 1.0, "tessoral"); }),
              "Invalid observation date or duration.");

    // Under the German regional setting the duration takes a decimal comma. The locale is reset
    // afterwards, so later tests see the default again.
    platform::SetRegionalLocaleForTesting(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(ObservationFolderName("Vela", Mjd(day, 21, 30, 15.0), 1.25, "tessoral"),
              "Vela_2026-09-17_213015UTC_dur1,25s_tessoral");
    platform::ResetRegionalLocaleForTesting();
}

// 80 clefs of four bytes each make a 320-byte source. The cut must land on a character boundary
// and remove no more than is needed to fit the limit.
TEST(ObservationFolderName, ALongSourceIsCutAtACharacterSoTheNameFitsOneFolderName) {
    using namespace std::chrono;
    const double start = Mjd(2026y / September / 17, 21, 30, 15.0);
    std::string clefs;
    for (int i = 0; i < 80; ++i)
        clefs += "\xF0\x9D\x84\x9E"; // U+1D11E, four bytes
    const std::string rest = "_2026-09-17_213015UTC_dur3600s_tessoral";
    for (const std::string& suffix : {std::string(), std::string("_0123456789AB")}) {
        const std::string name = ObservationFolderName(clefs, start, 3600.0, "tessoral", suffix);
        EXPECT_LE(name.size(), kFolderNameMaxBytes);
        // The tail after the source must survive whole. ASSERT stops this pass before the
        // arithmetic below relies on that split.
        ASSERT_EQ(name.substr(name.size() - rest.size() - suffix.size()), rest + suffix);
        const std::size_t sourceBytes = name.size() - rest.size() - suffix.size();
        // Every clef is four bytes, so a source length that is not a multiple of 4 means part of a
        // character was left.
        EXPECT_EQ(sourceBytes % 4, 0u) << "a character was cut";
        // One more clef would push the name past the limit, so the cut kept as many characters as
        // fit.
        EXPECT_GT(sourceBytes + 4 + rest.size() + suffix.size(), kFolderNameMaxBytes)
            << "cut more than needed";
        // A folder of that name can be made.
        TempFolder root;
        // create_directory returns true only when it made a new folder, which shows the file
        // system takes a name of this length.
        EXPECT_TRUE(fs::create_directory(root.File(name)));
    }
    // Names within the limit keep the whole sanitised source.
    const std::string ascii(70, 'x');
    // The expected name holds only the first 70 bytes of the 72-byte source, followed by the
    // unchanged tail.
    EXPECT_EQ(ObservationFolderName(ascii + "yz", start, 3600.0, "tessoral"), ascii + rest);
}

// The text mixes LF and CRLF line endings and has sections before and after the hash section. The
// section header is written in lower case here, yet the lookup below still finds its keys.
TEST(HashCache, OneKeyIsReplacedOrAddedAndEveryOtherLineStays) {
    const std::string a(64, 'A'), b(64, 'B'), c(64, 'C');
    const std::string text = "; kept comment\n[Other]\r\nK=1\r\n\r\n[sha256]\r\nSTAMP1=" + a +
                             "\r\nSTAMP2=" + b + "\r\n\r\n[Tail]\r\nx=y";
    EXPECT_EQ(HashCacheValue(text, "STAMP2"), b);
    // K lives in [Other], not in the hash section, so it has no hash value.
    EXPECT_EQ(HashCacheValue(text, "K"), "");
    // Replacing an existing key changes only its value. Every other byte, the comment and [Tail]
    // included, stays as it was.
    EXPECT_EQ(WithHashCacheValue(text, "STAMP2", c),
              "; kept comment\n[Other]\r\nK=1\r\n\r\n[sha256]\r\nSTAMP1=" + a + "\r\nSTAMP2=" + c +
                  "\r\n\r\n[Tail]\r\nx=y");
    // A new key goes right after the section's last entry, before the blank line that separates it
    // from [Tail].
    EXPECT_EQ(WithHashCacheValue(text, "STAMP3", c),
              "; kept comment\n[Other]\r\nK=1\r\n\r\n[sha256]\r\nSTAMP1=" + a + "\r\nSTAMP2=" + b +
                  "\r\nSTAMP3=" + c + "\r\n\r\n[Tail]\r\nx=y");
    // Text without any hash section gets a new upper-case [SHA256] header with CRLF endings.
    EXPECT_EQ(WithHashCacheValue("", "S", a), "[SHA256]\r\nS=" + a + "\r\n");
    // Text that ends without a newline gets a CRLF before the new section, so k=v stays on its own
    // line.
    EXPECT_EQ(WithHashCacheValue("[X]\r\nk=v", "S", a), "[X]\r\nk=v\r\n[SHA256]\r\nS=" + a + "\r\n");
}

// Each value is wrong in one way: one digit short, one digit long, lower case, a path prefix, or a
// non-hex G. Each must be both refused as SHA-256 text and read from the cache as absent.
TEST(HashCache, ValuesThatAreNotSixtyFourUpperCaseHexDigitsCountAsAbsent) {
    const std::string hostile[] = {
        std::string(63, 'A'),           std::string(65, 'A'),
        std::string(64, 'a'),           "../../../" + std::string(55, 'A'),
        "/etc/" + std::string(59, 'A'), std::string(63, 'A') + "G",
    };
    for (const std::string& value : hostile) {
        SCOPED_TRACE(value);
        EXPECT_FALSE(IsSha256Text(value));
        EXPECT_EQ(HashCacheValue("[SHA256]\r\nSTAMP=" + value + "\r\n", "STAMP"), "");
    }
    // Only the digits 0-9 and the letters A-F, 64 of them, pass.
    EXPECT_TRUE(IsSha256Text("0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF"));
}

// The archive folder is where the hash cache goes, and the inputs folder holds obs.fil. The two
// are kept apart so that TreeOf of the archive sees only cache files.
class InputIdentityTest : public ::testing::Test {
protected:
    void SetUp() override {
        input = inputs.File("obs.fil");
        // 1536 KiB, filled with a single repeated byte.
        content = std::string(1536 * 1024, '\x5A'); // two hash reads
        WriteFileBytes(input, content);
    }
    // Observers and injected faults are process-wide, so each test removes its own. Otherwise they
    // would reach the next test.
    void TearDown() override {
        platform::SetFileStepObserver({});
        platform::ClearFileFaults();
    }
    TempFolder archive;
    TempFolder inputs;
    std::string input;
    std::string content;
    // The store's failure that an identification passed over.
    std::string notStored;
};

// Identifying with an empty stamp hashes the input and leaves a cache holding exactly one entry.
// Identifying again with that stamp must take the digest from the cache.
TEST_F(InputIdentityTest, TheFirstSaveHashesAndCachesTheNextReadsTheCacheWithoutHashing) {
    std::string sha;
    const std::string stamp = IdentifyInput(input, "", archive.Path(), sha, notStored);
    EXPECT_EQ(notStored, "");
    EXPECT_EQ(sha, Sha256Hex(content));
    EXPECT_EQ(stamp, FileIdentityStamp(input));
    EXPECT_EQ(ReadFileBytes(archive.File(kHashCacheFile)), "[SHA256]\r\n" + stamp + "=" + sha + "\r\n");
    EXPECT_EQ(TreeOf(archive.Path()), std::vector<std::string>{kHashCacheFile});

    // Counts every Read step, whatever the file.
    int reads = 0;
    platform::SetFileStepObserver([&](platform::FileStep step, std::size_t) {
        if (step == platform::FileStep::Read)
            ++reads;
    });
    EXPECT_EQ(ReadHashCache(archive.Path(), stamp), sha);
    // The reads a cache lookup alone takes are the baseline. Any more during the second
    // identification would mean the input itself was read.
    const int cacheReads = reads;
    reads = 0;
    std::string again;
    EXPECT_EQ(IdentifyInput(input, stamp, archive.Path(), again, notStored), stamp);
    EXPECT_EQ(again, sha);
    EXPECT_EQ(reads, cacheReads) << "the input was read again";
}

// Each value sits under the right stamp but is no valid digest. It must be treated as missing,
// recomputed, and overwritten with the real digest.
TEST_F(InputIdentityTest, HostileOrShortCacheValuesAreRecomputedAndOverwritten) {
    const std::string stamp = FileIdentityStamp(input);
    const std::string values[] = {std::string(63, 'A'), "../../../" + std::string(55, '0'),
                                  std::string(64, 'f'), "/tmp/" + std::string(59, 'E')};
    for (const std::string& value : values) {
        SCOPED_TRACE(value);
        // Each pass starts from a cache holding only the bad value.
        WriteFileBytes(archive.File(kHashCacheFile), "[SHA256]\r\n" + stamp + "=" + value + "\r\n");
        std::string sha;
        IdentifyInput(input, "", archive.Path(), sha, notStored);
        EXPECT_EQ(notStored, "");
        EXPECT_EQ(sha, Sha256Hex(content));
        EXPECT_EQ(ReadFileBytes(archive.File(kHashCacheFile)), "[SHA256]\r\n" + stamp + "=" + sha + "\r\n");
        EXPECT_EQ(TreeOf(archive.Path()), std::vector<std::string>{kHashCacheFile});
        // The value cannot name a folder either.
        EXPECT_EQ(FindObservationFolder(archive.Path(), "external", value), "");
    }
}

// Passing the stamp taken before the rewrite makes identification compare it with the file as it
// is now.
TEST_F(InputIdentityTest, AnInputRewrittenAfterTheBuildFailsBeforeAnyHashing) {
    const std::string builtStamp = FileIdentityStamp(input);
    // The pause lets the rewrite get a later modification time. The size also grows by 4 bytes.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    WriteFileBytes(input, content + "more");
    int reads = 0;
    platform::SetFileStepObserver([&](platform::FileStep step, std::size_t) {
        if (step == platform::FileStep::Read)
            ++reads;
    });
    std::string sha;
    EXPECT_EQ(ExpectError([&] { IdentifyInput(input, builtStamp, archive.Path(), sha, notStored); }),
              "The original .fil changed since this Analysis was built. Restore the original before saving.");
    // No read at all shows the mismatch was found from the stamp alone, before hashing or opening
    // the cache.
    EXPECT_EQ(reads, 0);
    EXPECT_EQ(sha, "");
    // Nothing may reach the archive folder, not even a cache file.
    EXPECT_TRUE(TreeOf(archive.Path()).empty());
}

// Growing the file between the two hash reads makes the stamp after hashing differ from the one
// before.
TEST_F(InputIdentityTest, AnInputChangedWhileHashingLeavesNoCacheEntry) {
    int reads = 0;
    platform::SetFileStepObserver([&](platform::FileStep step, std::size_t) {
        // The append happens once, on exactly the second read.
        if (step == platform::FileStep::Read && ++reads == 2) {
            // An acquisition still appending to the file between two reads.
            std::ofstream more(input, std::ios::binary | std::ios::app);
            more << std::string(4096, '\x11');
        }
    });
    std::string sha;
    EXPECT_EQ(ExpectError([&] { IdentifyInput(input, "", archive.Path(), sha, notStored); }),
              "Input changed while hashing; retry after acquisition stops.");
    EXPECT_TRUE(TreeOf(archive.Path()).empty());
    // The failure still leaves the 64-character digest in sha, but it is not stored.
    EXPECT_EQ(sha.size(), 64u) << "the digest computed is kept in memory";
}

// A failed cache write is not thrown. The identification returns its stamp and digest and reports
// the failure text through notStored.
TEST_F(InputIdentityTest, ACacheWriteThatFailsIsReturnedAndLeavesTheOldCacheAndNoTemporaryFile) {
    const std::string old = "[SHA256]\r\nOTHER=" + std::string(64, 'C') + "\r\n";
    WriteFileBytes(archive.File(kHashCacheFile), old);
    // The write fails as if the disk were full.
    platform::InjectFileFault(platform::FileStep::Write, ENOSPC);
    std::string sha;
    EXPECT_EQ(IdentifyInput(input, "", archive.Path(), sha, notStored), FileIdentityStamp(input));
    EXPECT_EQ(sha, Sha256Hex(content));
    EXPECT_EQ(notStored,
              "Cannot write file \"" + archive.File(kHashCacheFile) + "\". " + std::strerror(ENOSPC));
    // The old cache survives byte for byte, and TreeOf shows no temporary file left beside it.
    EXPECT_EQ(ReadFileBytes(archive.File(kHashCacheFile)), old);
    EXPECT_EQ(TreeOf(archive.Path()), std::vector<std::string>{kHashCacheFile});
}

// A cache the reader cannot take (too large, not a file, failing to open or read) is only a lost
// cache: the save hashes the input once, rewrites the cache, and the next save reads it from there.
TEST_F(InputIdentityTest, AnOversizeOrUnreadableCacheIsIgnoredHashedOnceAndRewritten) {
    const std::string stamp = FileIdentityStamp(input);
    const std::string sha = Sha256Hex(content);
    const std::string cachePath = archive.File(kHashCacheFile);
    const std::string other = "OTHER=" + std::string(64, 'C') + "\r\n";
    const std::string entry = stamp + "=" + sha + "\r\n";
    // Holding the right value, so a cache that were read would spare the hashing.
    const std::string readable = "[SHA256]\r\n" + other + entry;
    // Each case sets up a cache the reader cannot take, and optionally a fault to inject.
    struct Case {
        const char* name;
        std::function<void()> prepare;
        std::string expected; // the cache afterwards
        // The failing step, and how many of its kind come before it (the input's inspection opens it).
        std::optional<platform::FileStep> fault;
        int skip;
    };
    const Case cases[] = {
        {"one byte above 16 MiB",
         [&] {
             // Pads the readable text to exactly 16 MiB plus one byte. The reader refuses the
             // file, so the correct entry inside is not used, and the rewrite starts from nothing,
             // dropping OTHER.
             WriteFileBytes(cachePath, readable + std::string(16 * 1024 * 1024 + 1 - readable.size(), ';'));
         },
         "[SHA256]\r\n" + entry, std::nullopt, 0},
        {"a named pipe", [&] { ASSERT_EQ(::mkfifo(cachePath.c_str(), 0644), 0); }, "[SHA256]\r\n" + entry,
         std::nullopt, 0},
        // Read again for the rewrite: the other entry is kept.
        {"a read error", [&] { WriteFileBytes(cachePath, "[SHA256]\r\n" + other); },
         "[SHA256]\r\n" + other + entry, platform::FileStep::Read, 0},
        {"an open error", [&] { WriteFileBytes(cachePath, "[SHA256]\r\n" + other); },
         "[SHA256]\r\n" + other + entry, platform::FileStep::Open, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes whatever the previous case left. For the pipe case, that removes the pipe
        // itself.
        fs::remove(cachePath);
        c.prepare();
        if (c.fault)
            platform::InjectFileFault(*c.fault, EIO, c.skip);
        int seen = 0;
        std::string faulted; // the path of the step the fault was set for
        int inputReads = 0;
        // Records the path of the faulted step at the same position the fault was set for, which
        // shows the fault hit the cache and not the input. It also counts reads of the input.
        platform::SetFilePathObserver([&](platform::FileStep step, std::size_t, const std::string& path) {
            // seen++ == skip counts steps of the faulted kind the same way skip does for the
            // injected fault.
            if (c.fault && step == *c.fault && seen++ == c.skip)
                faulted = path;
            // The comparison adds 1 for each read of the input and 0 otherwise.
            inputReads += step == platform::FileStep::Read && path == input;
        });
        std::string got;
        EXPECT_EQ(IdentifyInput(input, "", archive.Path(), got, notStored), stamp);
        // The observer and faults are cleared before the checks, so the second identification
        // below runs without them.
        platform::SetFilePathObserver(nullptr);
        platform::ClearFileFaults();
        EXPECT_EQ(notStored, "");
        EXPECT_EQ(got, sha);
        if (c.fault) {
            EXPECT_EQ(faulted, cachePath) << "the fault missed the cache";
        }
        EXPECT_GT(inputReads, 0) << "the input was not hashed";
        // For every case, the pipe included, the cache is now a regular file.
        EXPECT_TRUE(fs::is_regular_file(cachePath));
        EXPECT_EQ(ReadFileBytes(cachePath), c.expected);
        EXPECT_EQ(TreeOf(archive.Path()), std::vector<std::string>{kHashCacheFile});

        // The second pass hands over the stamp. The rewritten cache must then supply the digest
        // without any read of the input.
        inputReads = 0;
        platform::SetFilePathObserver([&](platform::FileStep step, std::size_t, const std::string& path) {
            inputReads += step == platform::FileStep::Read && path == input;
        });
        EXPECT_EQ(IdentifyInput(input, stamp, archive.Path(), got, notStored), stamp);
        platform::SetFilePathObserver(nullptr);
        EXPECT_EQ(got, sha);
        EXPECT_EQ(inputReads, 0) << "the rewritten cache was not used";
    }
}

// Two instances storing new entries at once: the second reads the cache while the first is about to
// replace it. Without a lock the first then writes the cache it read and the second's entry is gone;
// with it, the second waits, reads the first's cache and adds to it, and leaves the first's temporary
// file alone while it waits.
TEST_F(InputIdentityTest, TwoInstancesStoringAtOnceKeepBothEntries) {
    const std::string first(64, 'A'), second(64, 'B');
    const std::string cachePath = archive.File(kHashCacheFile);
    std::mutex mutex;
    std::condition_variable changed;
    bool firstReplacing = false, secondWaitingOrDone = false;
    std::thread::id firstThread;
    std::thread::id secondThread;
    platform::SetFilePathObserver([&](platform::FileStep step, std::size_t, const std::string& path) {
        // The observer runs on both worker threads, so the mutex guards the shared flags and the
        // condition variable.
        std::unique_lock<std::mutex> guard(mutex);
        const std::thread::id self = std::this_thread::get_id();
        // Only the first thread pauses, and only at the replacement of the cache file itself.
        if (self == firstThread && step == platform::FileStep::Replace && path == cachePath) {
            firstReplacing = true;
            changed.notify_all();
            // Until the second instance has stored its entry or waits for the lock; a lock that never
            // comes would hang both, so the wait is bounded.
            changed.wait_for(guard, std::chrono::seconds(20), [&] { return secondWaitingOrDone; });
        } else if (self == secondThread && step == platform::FileStep::Lock) {
            secondWaitingOrDone = true;
            changed.notify_all();
        }
    });
    std::string firstError, secondError;
    // Exceptions are caught inside the thread and kept as text, so a failing store becomes an
    // expectation on the main thread. Otherwise it would escape the thread and end the process.
    auto store = [&](const std::string& stamp, const std::string& sha, std::string& error) {
        try {
            StoreHashCache(archive.Path(), stamp, sha);
        } catch (const std::exception& failure) {
            error = failure.what();
        }
    };
    // Each thread waits for the mutex before it starts, so its id is known to the observer first.
    std::unique_lock<std::mutex> guard(mutex);
    std::thread a([&] {
        { std::lock_guard<std::mutex> start(mutex); }
        store("STAMPA", first, firstError);
    });
    // wait_for releases the mutex while it waits. That lets thread a start after firstThread is
    // set and run until its replacement.
    firstThread = a.get_id();
    // This is false if the first store never reached its replacement within 20 s. The result is
    // checked after the joins.
    const bool replacing = changed.wait_for(guard, std::chrono::seconds(20), [&] { return firstReplacing; });
    std::thread b([&] {
        { std::lock_guard<std::mutex> start(mutex); }
        // Thread b is created while the mutex is held again, so it starts only after secondThread
        // is set and the guard is released below.
        store("STAMPB", second, secondError);
        // Marking done after the store wakes the first thread even if the second never reported a
        // Lock step.
        std::lock_guard<std::mutex> done(mutex);
        secondWaitingOrDone = true;
        changed.notify_all();
    });
    secondThread = b.get_id();
    guard.unlock();
    // Both threads are joined before any check, so their errors and the cache are final.
    a.join();
    b.join();
    EXPECT_TRUE(replacing) << "the first store never came to its replacement";
    platform::SetFilePathObserver(nullptr);
    EXPECT_EQ(firstError, "");
    EXPECT_EQ(secondError, "");
    // Both stamps must now be readable, so neither store overwrote the other's entry.
    EXPECT_EQ(ReadHashCache(archive.Path(), "STAMPA"), first);
    EXPECT_EQ(ReadHashCache(archive.Path(), "STAMPB"), second);
    EXPECT_EQ(TreeOf(archive.Path()), std::vector<std::string>{kHashCacheFile});
}

// Another instance that keeps the archive root locked past the wait (a hung process): the store gives up
// with the system's reason and the cache stands as it was; once the lock is free, the store goes through.
TEST_F(InputIdentityTest, ACacheLockHeldPastTheWaitFailsTheStoreWithTheSystemsReason) {
    const std::string cachePath = archive.File(kHashCacheFile);
    const std::string old = "[SHA256]\r\nOTHER=" + std::string(64, 'C') + "\r\n";
    WriteFileBytes(cachePath, old);
    const std::string sha(64, 'A');
    // The other holder's own open of the folder, so its lock conflicts with the store's in this process.
    const int held = ::open(archive.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    // The store gives up after its wait and reports EBUSY, naming the cache file.
    EXPECT_EQ(ExpectError([&] { StoreHashCache(archive.Path(), "NEW", sha); }),
              "Cannot write file \"" + cachePath + "\". " + std::strerror(EBUSY));
    ::close(held);
    EXPECT_EQ(ReadFileBytes(cachePath), old);
    EXPECT_EQ(TreeOf(archive.Path()), std::vector<std::string>{kHashCacheFile});
    // With the lock released, the same store appends its entry after the old one.
    StoreHashCache(archive.Path(), "NEW", sha);
    EXPECT_EQ(ReadFileBytes(cachePath), old + "NEW=" + sha + "\r\n");
}

// A writer killed while it rewrote the cache leaves its temporary file; the next store removes it and
// every other file whose name only looks alike stays.
TEST_F(InputIdentityTest, TemporaryFilesOfKilledWritersGoAtTheNextStore) {
    const std::string cachePath = archive.File(kHashCacheFile);
    // The writer is killed in a child process, so the SIGKILL ends only the child and leaves the
    // test runner running.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child kills itself just before the replacement, while its temporary file exists and
        // before any cleanup can run.
        platform::SetFilePathObserver([&](platform::FileStep step, std::size_t, const std::string& path) {
            if (step == platform::FileStep::Replace && path == cachePath)
                ::raise(SIGKILL);
        });
        StoreHashCache(archive.Path(), "KILLED", std::string(64, 'D'));
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Death by SIGKILL shows the child reached the replacement.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    std::vector<std::string> left = TreeOf(archive.Path());
    // The only entry left must be the temporary file; no cache was ever made.
    ASSERT_EQ(left.size(), 1u);
    const std::string killed = left[0];
    // rfind with position 0 returns 0 only when the name starts with the prefix.
    EXPECT_EQ(killed.rfind(kHashCacheTempPrefix, 0), 0u) << killed;
    // A second file with the temporary prefix. It too must be gone after the next store.
    WriteFileBytes(archive.File(std::string(kHashCacheTempPrefix) + "Q1w2E3.tmp"), "[SHA256]\r\nX=");
    // Look-alikes that must stay: other endings, a name with no random part, another file's
    // prefix, and a folder with a temporary-looking name.
    const std::vector<std::string> kept = {"Archive_HashCache.ini.keep", "Archive_HashCache.ini.tmp",
                                           "Other.ini.a1b2c3.tmp", "Archive_HashCache.ini.folder.tmp"};
    // Every name except the last is made as a file; the last is made as a folder.
    for (std::size_t i = 0; i + 1 < kept.size(); ++i)
        WriteFileBytes(archive.File(kept[i]), "not ours");
    fs::create_directory(archive.File(kept.back()));

    std::string sha;
    const std::string stamp = IdentifyInput(input, "", archive.Path(), sha, notStored);
    EXPECT_EQ(notStored, "");
    EXPECT_EQ(ReadFileBytes(cachePath), "[SHA256]\r\n" + stamp + "=" + sha + "\r\n");
    std::vector<std::string> expected = kept;
    expected.push_back(kHashCacheFile);
    std::sort(expected.begin(), expected.end());
    // Only the look-alikes and the new cache remain; both temporary files are gone.
    EXPECT_EQ(TreeOf(archive.Path()), expected);
}

// Candidates for external are a dot folder, a link, and a folder holding another digest, so none
// match. The tessoral folder only matches a tessoral search.
TEST(ObservationFolderSearch, SuffixThenInputShaDecideAndDotFoldersAndLinksAreNotCandidates) {
    TempFolder root;
    const std::string sha(64, 'A'), other(64, 'B');
    auto makeObservation = [&](const std::string& name, const std::string& inputSha) {
        fs::create_directories(root.File(name + "/Observation_Summary"));
        WriteFileBytes(root.File(name + "/Observation_Summary/Input.sha256"), inputSha + "\r\n");
    };
    makeObservation(".hidden_external", sha);
    makeObservation("Real_x_tessoral", sha);
    makeObservation("Other_external", other);
    // The link points at the tessoral folder but carries an external name. It must not be taken as
    // a candidate.
    fs::create_directory_symlink(root.File("Real_x_tessoral"), root.File("Link_external"));
    EXPECT_EQ(FindObservationFolder(root.Path(), "external", sha), "") << "tessoral is not external";
    EXPECT_EQ(FindObservationFolder(root.Path(), "tessoral", sha), root.File("Real_x_tessoral"));
    // The stored digest has spaces around it and still matches. The name's suffix is the digest's
    // first 12 digits.
    makeObservation("Name_external_AAAAAAAAAAAA", " " + sha + " ");
    EXPECT_EQ(FindObservationFolder(root.Path(), "external", sha), root.File("Name_external_AAAAAAAAAAAA"));
    // Content that is no digest reads as empty.
    makeObservation("Bad_tessoral", "x");
    EXPECT_EQ(ReadInputSha256(root.File("Bad_tessoral")), "");

    // An archive root that cannot be read is no empty one: the input's folder may be in it.
    platform::InjectFileFault(platform::FileStep::List, EIO);
    // The list failure is reported as an error naming the root rather than returning no folder.
    EXPECT_EQ(ExpectError([&] { FindObservationFolder(root.Path(), "tessoral", sha); }),
              "Cannot read folder \"" + root.Path() + "\". " + std::strerror(EIO));
    platform::ClearFileFaults();
}

TEST(ObservationFolderSearch, ASecondInputWithTheSameNameStartAndDurationGetsTheShaSuffix) {
    using namespace std::chrono;
    TempFolder root;
    const double start = Mjd(2026y / September / 17, 21, 30, 15.0);
    const std::string first(64, 'A'), second = "0123456789AB" + std::string(52, 'C');
    // With nothing in the root yet, the plain name is chosen.
    const std::string plain = ChooseObservationFolder(root.Path(), "Vela", start, 3600, "tessoral", first);
    EXPECT_EQ(plain, root.File("Vela_2026-09-17_213015UTC_dur3600s_tessoral"));
    TObservationFolderSummary in;
    in.Sha256 = first;
    WriteObservationSummaryFolder(plain, in);
    // Once the first input's summary exists, the same digest finds its folder again under the
    // plain name.
    EXPECT_EQ(ChooseObservationFolder(root.Path(), "Vela", start, 3600, "tessoral", first), plain);
    // A different digest at the same name gets the first 12 digits of its own digest as suffix,
    // here 0123456789AB.
    EXPECT_EQ(ChooseObservationFolder(root.Path(), "Vela", start, 3600, "tessoral", second),
              root.File("Vela_2026-09-17_213015UTC_dur3600s_tessoral_0123456789AB"));
    // The first input's folder cannot be inspected: no choice, rather than taking it for none.
    std::uint64_t operation = 0, folderInspection = 0;
    platform::SetFilePathObserver([&](platform::FileStep step, std::size_t, const std::string& path) {
        ++operation;
        if (step == platform::FileStep::Inspect && path == plain && !folderInspection)
            folderInspection = operation;
    });
    ChooseObservationFolder(root.Path(), "Vela", start, 3600, "tessoral", second);
    platform::SetFilePathObserver(nullptr);
    ASSERT_GT(folderInspection, 0u);
    platform::InjectNthFileOperationFault(folderInspection, EIO);
    EXPECT_EQ(
        ExpectError([&] { ChooseObservationFolder(root.Path(), "Vela", start, 3600, "tessoral", second); }),
        "Cannot read folder \"" + plain + "\". " + std::strerror(EIO));
    platform::ClearFileFaults();
    // Another origin is another observation, whatever the content.
    EXPECT_EQ(ChooseObservationFolder(root.Path(), "Vela", start, 3600, "external", first),
              root.File("Vela_2026-09-17_213015UTC_dur3600s_external"));
    // A folder left by a save killed before its Input.sha256 counts as another input's.
    fs::create_directory(root.File("Vela_2026-09-17_213015UTC_dur3600s_external"));
    // The suffix comes from the first digest's first 12 digits.
    EXPECT_EQ(ChooseObservationFolder(root.Path(), "Vela", start, 3600, "external", first),
              root.File("Vela_2026-09-17_213015UTC_dur3600s_external_AAAAAAAAAAAA"));
}

TEST(ObservationFolderSearch, ALinkOrFileAtTheNameIsNeverFollowedOutOfTheArchive) {
    using namespace std::chrono;
    TempFolder root, elsewhere;
    const double start = Mjd(2026y / September / 17, 21, 30, 15.0);
    const std::string sha(64, 'A');
    const std::string plain = root.File("Vela_2026-09-17_213015UTC_dur3600s_tessoral");
    const std::string suffixed = plain + "_AAAAAAAAAAAA";
    // A folder elsewhere that even holds this input's Input.sha256.
    fs::create_directories(elsewhere.File("obs/Observation_Summary"));
    WriteFileBytes(elsewhere.File("obs/Observation_Summary/Input.sha256"), sha + "\r\n");
    // A link at the plain name points to a folder elsewhere that holds this very digest. It must
    // not be followed, so the suffixed name is chosen instead.
    fs::create_directory_symlink(elsewhere.File("obs"), plain);
    EXPECT_EQ(ChooseObservationFolder(root.Path(), "Vela", start, 3600, "tessoral", sha), suffixed);
    // fs::remove removes the link itself, not its target.
    fs::remove(plain);
    // A regular file at the plain name is no folder of this input either.
    WriteFileBytes(plain, sha);
    EXPECT_EQ(ChooseObservationFolder(root.Path(), "Vela", start, 3600, "tessoral", sha), suffixed);
    // With links at both names, no name is left, and the choice fails with an error.
    fs::create_directory_symlink(elsewhere.File("obs"), suffixed);
    EXPECT_EQ(
        ExpectError([&] { ChooseObservationFolder(root.Path(), "Vela", start, 3600, "tessoral", sha); }),
        "Invalid archive path: " + suffixed + " (a link stands in its place).");
}

TEST(ObservationSummaryFolder, AnUnchangedSecondWriteTouchesNothingAndAnotherInputIsRefused) {
    TempFolder inputs, root;
    const std::string input = inputs.File("b0329.fil");
    WriteFileBytes(input, "filterbank");
    WriteFileBytes(inputs.File("b0329.json"), "{\n}\n");
    WriteFileBytes(inputs.File("b0329.log"), "log line\r\n");
    TObservationFolderSummary in;
    in.Source = "B0329+54";
    in.InputPath = input;
    in.Origin = "tessoral";
    in.SizeBytes = "10";
    in.Sha256 = std::string(64, 'D');
    in.StartMjd = 61300.5;
    in.DurationSeconds = 12.25;
    // 56 digits, passed through to Observation.txt as given.
    in.Stamp = std::string(56, '1');
    in.ReadfileText = "READFILE\r\n";
    const std::string folder = root.File("obs");
    // Besides the summary files, the write copies the .json and .log next to the input, having the
    // same stem, as Acquisition.json and Acquisition.log.
    WriteObservationSummaryFolder(folder, in);
    const std::string summary = folder + "/Observation_Summary/";
    // The MJD is written with 12 decimals and the duration with 6, each line ending in CRLF.
    EXPECT_EQ(
        ReadFileBytes(summary + "Observation.txt"),
        "Source: B0329+54\r\nOriginal file: " + input +
            "\r\nOrigin classification: tessoral (Tessoral acquisition sidecar marker; absent/unrecognized = "
            "external)\r\nSize bytes: 10\r\nSHA256: " +
            in.Sha256 +
            "\r\nMJD UTC: 61300.500000000000\r\nDuration seconds: 12.250000\r\n"
            "File stamp (identity/size/mtime): " +
            in.Stamp + "\r\n");
    EXPECT_EQ(ReadFileBytes(summary + "Input.sha256"), in.Sha256 + "\r\n");
    EXPECT_EQ(ReadFileBytes(summary + "Readfile.txt"), "READFILE\r\n");
    EXPECT_EQ(ReadFileBytes(summary + "Acquisition.json"), "{\n}\n");
    EXPECT_EQ(ReadFileBytes(summary + "Acquisition.log"), "log line\r\n");

    // Takes the inode and modification time of every entry in the summary folder before the second
    // write.
    std::map<std::string, FileTimes> before;
    for (const std::string& name : TreeOf(summary))
        before[name] = TimesOf(summary + name);
    // The pause lets any rewrite show up as a later modification time.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    WriteObservationSummaryFolder(folder, in);
    // The second write must add no entry and must replace or rewrite none.
    EXPECT_EQ(TreeOf(summary).size(), before.size());
    for (const auto& [name, times] : before) {
        const FileTimes now = TimesOf(summary + name);
        EXPECT_EQ(now.inode, times.inode) << name;
        EXPECT_EQ(now.modified.tv_sec, times.modified.tv_sec) << name;
        EXPECT_EQ(now.modified.tv_nsec, times.modified.tv_nsec) << name;
    }

    TObservationFolderSummary changed = in;
    changed.Sha256 = std::string(64, 'E');
    // A different digest for the same folder is refused, and Input.sha256 keeps the first input's
    // digest.
    EXPECT_EQ(ExpectError([&] { WriteObservationSummaryFolder(folder, changed); }),
              "Original file changed: do not mix this Analysis with the saved observation.");
    EXPECT_EQ(ReadFileBytes(summary + "Input.sha256"), in.Sha256 + "\r\n");
    // Hand-edited values that are no SHA-256 name no input: rewritten, not taken for another input's.
    for (const std::string& odd :
         {"../../" + std::string(58, 'x'), std::string(63, 'D'), std::string(64, 'd')}) {
        WriteFileBytes(summary + "Input.sha256", odd + "\r\n");
        // Each odd value is taken as no input at all, so the write goes ahead and restores the
        // real digest.
        WriteObservationSummaryFolder(folder, in);
        EXPECT_EQ(ReadFileBytes(summary + "Input.sha256"), in.Sha256 + "\r\n") << odd;
    }

    // New folders whose entries cannot be made durable are taken back before anything is committed.
    const std::string fresh = root.File("fresh");
    // A failing sync makes the new folders impossible to make durable. The error names the
    // Observation_Summary folder, and the fresh folder is taken back entirely.
    platform::InjectFileFault(platform::FileStep::Sync, EIO);
    EXPECT_EQ(ExpectError([&] { WriteObservationSummaryFolder(fresh, in); }),
              "Cannot create directory: " + fresh + "/Observation_Summary");
    platform::ClearFileFaults();
    EXPECT_FALSE(std::filesystem::exists(fresh));
    // Once the fault is cleared, the same write succeeds in the same place.
    WriteObservationSummaryFolder(fresh, in);
    EXPECT_EQ(ReadFileBytes(fresh + "/Observation_Summary/Input.sha256"), in.Sha256 + "\r\n");

    // A sidecar that cannot be inspected is no missing one: the summary must not go on without it.
    const std::string other = root.File("other");
    // Finds the position of the first inspection of the .json sidecar in a full run. The fault
    // below is injected at that position.
    std::uint64_t operation = 0, sidecarInspection = 0;
    platform::SetFilePathObserver([&](platform::FileStep step, std::size_t, const std::string& path) {
        ++operation;
        if (step == platform::FileStep::Inspect && path == inputs.File("b0329.json") && !sidecarInspection)
            sidecarInspection = operation;
    });
    WriteObservationSummaryFolder(other, in);
    platform::SetFilePathObserver(nullptr);
    ASSERT_GT(sidecarInspection, 0u);
    // The folder is removed, so the faulted rerun starts from the same state as the counted run.
    // Otherwise it would take the unchanged path and make other operations.
    std::filesystem::remove_all(other);
    platform::InjectNthFileOperationFault(sidecarInspection, EIO);
    EXPECT_EQ(ExpectError([&] { WriteObservationSummaryFolder(other, in); }),
              "Cannot copy acquisition metadata.");
    platform::ClearFileFaults();
    // No partial copy of the sidecar is left in the summary folder.
    EXPECT_FALSE(std::filesystem::exists(other + "/Observation_Summary/Acquisition.json"));
}
