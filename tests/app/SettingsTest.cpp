/*
 * Checks how settings are written and read back, running every test once under the C locale and
 * once under de_DE. Each test gets its own program folder and regional scope from the fixture,
 * drives the public WriteSettingStrings and ReadSettingString, and compares the settings file byte
 * for byte. Failures are forced by injecting a file fault at one step; TearDown clears it. A
 * failed write must return the full message and leave the old bytes, with no temporary file beside
 * them.
 */
#include "app/Settings.h"
#include "app/Formatting.h"
#include "platform/FileFaults.h"
#include "platform/Files.h"
#include "platform/LockFile.h"
#include "platform/SystemError.h"
#include "tests/app/RegionalLocales.h"
#include "tests/support/TempFolder.h"

#include <cerrno>
#include <gtest/gtest.h>

namespace {

using tessoral_test::FolderEntryNames;
using tessoral_test::ReadFileBytes;
using tessoral_test::RegionalCase;
using tessoral_test::RegionalScope;
using tessoral_test::WriteFileBytes;

// The UTF-8 byte order mark, which every written settings file starts with.
const std::string kBom = "\xEF\xBB\xBF";
// The exact bytes a write of one section produces: BOM, CRLF line ends and a blank line closing
// the section. Tests compare against it to show that a refused or failed write changed nothing.
const std::string kOldSettings = kBom + "[Files]\r\nLastOutputDirectory=/data/old/\r\n\r\n";

// Reads SettingsFilePath when called, so it must run while the fixture's program folder is set.
// The step's failure text goes between the path and the fixed advice.
std::string ExpectedFailure(const std::string& failure) {
    return "Cannot save preferences to:\n" + SettingsFilePath() + "\n\n" + failure +
           "\nUse a writable program folder. No alternative location was used.";
}

// Every settings test runs under both regional settings: the file's bytes must not depend on them.
class SettingsFile : public ::testing::TestWithParam<RegionalCase> {
protected:
    // A fault injected but never reached, for example when an assertion ends a test early, would
    // otherwise fail the next test's first file operation.
    void TearDown() override { platform::ClearFileFaults(); }

    bool Write(const std::string& section, const std::vector<std::string>& keys,
               const std::vector<std::string>& values, std::string& message) {
        // The count is always the keys' size, so these tests cannot pass a mismatched count;
        // ACountBeyondTheArraysIsRefused calls WriteSettingStrings directly for that.
        return WriteSettingStrings(section, keys, values, static_cast<int>(keys.size()), message);
    }

    // Members are built in declaration order, so the locale is set before the program folder is
    // chosen and restored only after the folder is released.
    RegionalScope regional{GetParam()};
    tessoral_test::ProgramFolderScope folder;
};

TEST_P(SettingsFile, ObservatoryValuesLandOnDiskWithBomCrLfAndKeyOrderAndReadBackAnywhere) {
    std::string message = "stale";
    // FormatFloat uses the current locale, so under de_DE these strings carry ','. The expected
    // file text goes through Regional, which turns "528.500" into "528,500".
    const std::string latitude = FormatFloat("0.00000000", 49.9101),
                      longitude = FormatFloat("0.00000000", 14.7808), altitude = FormatFloat("0.000", 528.5);
    ASSERT_TRUE(Write("Observatory", {"Name", "LatitudeDeg", "LongitudeEastDeg", "AltitudeM"},
                      {"Ondřejov", latitude, longitude, altitude}, message))
        << message;
    EXPECT_EQ(message, "");
    EXPECT_EQ(SettingsFilePath(), folder.File("Tessoral.ini"));
    EXPECT_EQ(ReadFileBytes(SettingsFilePath()),
              kBom +
                  "[Observatory]\r\nName=Ondřejov\r\nLatitudeDeg=" + RegionalScope::Regional("49.91010000") +
                  "\r\nLongitudeEastDeg=" + RegionalScope::Regional("14.78080000") +
                  "\r\nAltitudeM=" + RegionalScope::Regional("528.500") + "\r\n\r\n");
    // A lowercase section and key still find the values, so lookups ignore case.
    EXPECT_EQ(ReadSettingString("observatory", "name", ""), "Ondřejov");

    // Whatever the locale at writing, the values read back under both.
    for (const RegionalCase& reader : tessoral_test::kRegionalCases) {
        // A nested scope switches the locale for reading only; the stored text parses to the same
        // double under either locale.
        RegionalScope readerLocale(reader);
        EXPECT_DOUBLE_EQ(ParseFloatInvariant(ReadSettingString("Observatory", "LatitudeDeg", "")), 49.9101);
        EXPECT_DOUBLE_EQ(ParseFloatInvariant(ReadSettingString("Observatory", "AltitudeM", "")), 528.5);
    }
    // No lock file or temporary file may stay after a successful write.
    EXPECT_EQ(FolderEntryNames(folder.Path()), std::vector<std::string>{"Tessoral.ini"});
}

TEST_P(SettingsFile, WritesMergeIntoTheFileAndKeepOtherSectionsAndOrder) {
    WriteFileBytes(SettingsFilePath(), kOldSettings);
    std::string message;
    ASSERT_TRUE(Write("MiniPRESTO", {"LastInputDirectory"}, {"/data/in/"}, message)) << message;
    // A differently cased section and key replace the existing entry in place and take the new
    // key's spelling. The new section is appended after the old ones.
    ASSERT_TRUE(Write("FILES", {"lastoutputdirectory"}, {"/data/new/"}, message)) << message;
    EXPECT_EQ(ReadFileBytes(SettingsFilePath()), kBom +
                                                     "[Files]\r\nlastoutputdirectory=/data/new/\r\n\r\n"
                                                     "[MiniPRESTO]\r\nLastInputDirectory=/data/in/\r\n\r\n");
    EXPECT_EQ(ReadSettingString("Files", "LastOutputDirectory", ""), "/data/new/");
    EXPECT_EQ(ReadSettingsFile().ReadString("MiniPRESTO", "LastInputDirectory", ""), "/data/in/");
}

TEST_P(SettingsFile, ReadersFallBackToTheDefault) {
    EXPECT_EQ(ReadSettingString("Files", "LastOutputDirectory", "/home/docs"), "/home/docs");
    WriteFileBytes(SettingsFilePath(), kOldSettings);
    EXPECT_EQ(ReadSettingString("Files", "Missing", "x"), "x");
    EXPECT_EQ(ReadSettingString("Observatory", "LastOutputDirectory", "y"), "y");
    // The read fails on opening with EIO, and the reader falls back to the default rather than
    // reporting an error.
    platform::InjectFileFault(platform::FileStep::Open, EIO);
    EXPECT_EQ(ReadSettingString("Files", "LastOutputDirectory", "z"), "z");
}

TEST_P(SettingsFile, ALockHeldByAnotherWriterRefusesAtOnceAndChangesNothing) {
    WriteFileBytes(SettingsFilePath(), kOldSettings);
    platform::LockFile other;
    int error = 0;
    // The other lock stays held until Release, which is why the folder listing below still shows
    // the lock file.
    ASSERT_TRUE(other.Acquire(SettingsFilePath() + ".lock", error));
    std::string message;
    EXPECT_FALSE(Write("Files", {"LastOutputDirectory"}, {"/data/new/"}, message));
    // rfind with position 0 only matches at the start, so this checks a prefix.
    EXPECT_EQ(message.rfind("Cannot save preferences to:", 0), 0u) << message;
    EXPECT_NE(message.find("Cannot lock settings file: "), std::string::npos) << message;
    EXPECT_EQ(ReadFileBytes(SettingsFilePath()), kOldSettings);
    EXPECT_EQ(FolderEntryNames(folder.Path()),
              (std::vector<std::string>{"Tessoral.ini", "Tessoral.ini.lock"}));
    other.Release();
    EXPECT_TRUE(Write("Files", {"LastOutputDirectory"}, {"/data/new/"}, message)) << message;
}

struct FaultCase {
    const char* name;
    platform::FileStep step;
    int errorNumber;
    // Passed through to InjectFileFault unchanged; every case below uses 0.
    int skip;
    const char* failurePrefix;
};

TEST_P(SettingsFile, AFailingStepLeavesTheOldFileAndNoTemporaryFile) {
    const FaultCase cases[] = {
        {"lock cannot be taken", platform::FileStep::Lock, EACCES, 0, "Cannot lock settings file: "},
        {"existing file unreadable", platform::FileStep::Open, EIO, 0, "Cannot read settings file: "},
        {"folder not writable", platform::FileStep::CreateTemp, EACCES, 0, "Cannot create settings file: "},
        {"disk full", platform::FileStep::Write, ENOSPC, 0, "Cannot write settings file: "},
        {"flush fails", platform::FileStep::Sync, EIO, 0, "Cannot write settings file: "},
        {"read-only at the replacement", platform::FileStep::Replace, EROFS, 0,
         "Cannot replace settings file: "},
    };
    // Each case starts again from the old file. Its message must be the step's prefix followed by
    // the system's text for that error number.
    for (const FaultCase& c : cases) {
        WriteFileBytes(SettingsFilePath(), kOldSettings);
        platform::InjectFileFault(c.step, c.errorNumber, c.skip);
        std::string message;
        EXPECT_FALSE(Write("Files", {"LastOutputDirectory"}, {"/data/new/"}, message)) << c.name;
        EXPECT_EQ(message, ExpectedFailure(c.failurePrefix + platform::SystemErrorMessage(c.errorNumber)))
            << c.name;
        EXPECT_EQ(ReadFileBytes(SettingsFilePath()), kOldSettings) << c.name;
        EXPECT_EQ(FolderEntryNames(folder.Path()), std::vector<std::string>{"Tessoral.ini"}) << c.name;
        // Cleared per case so that a fault that was not reached cannot fire in the next case.
        platform::ClearFileFaults();
    }
}

// With no existing file, a write failing on a full disk must leave the folder empty: no settings
// file, temporary file or lock.
TEST_P(SettingsFile, AFailingFirstWriteCreatesNoFile) {
    platform::InjectFileFault(platform::FileStep::Write, ENOSPC);
    std::string message;
    EXPECT_FALSE(Write("Files", {"LastOutputDirectory"}, {"/data/new/"}, message));
    EXPECT_TRUE(FolderEntryNames(folder.Path()).empty());
}

struct UnsafeCase {
    const char* name;
    std::string key;
    std::string value;
};

// Line breaks could add lines or sections to the file, and blanks around a value or key would not
// survive reading back. Each is refused before anything on disk changes.
TEST_P(SettingsFile, AValueThatCannotRoundTripFailsVerificationAndNeverReachesTheFile) {
    const UnsafeCase cases[] = {
        {"line feed in value", "LastOutputDirectory", "/data/a\nb/"},
        {"CR LF in value", "LastOutputDirectory", "/data/a\r\nb/"},
        {"injected section", "LastOutputDirectory", "/x/\r\n[Observatory]\r\nName=evil"},
        {"leading blank", "LastOutputDirectory", " /data/"},
        {"trailing blank", "LastOutputDirectory", "/data/ "},
        {"only a tab", "LastOutputDirectory", "\t"},
        {"'=' in key", "Last=Output", "/data/"},
        {"line break in key", "Last\r\nOutput", "/data/"},
        {"blank around key", " LastOutputDirectory", "/data/"},
    };
    for (const UnsafeCase& c : cases) {
        WriteFileBytes(SettingsFilePath(), kOldSettings);
        std::string message;
        EXPECT_FALSE(Write("Files", {c.key}, {c.value}, message)) << c.name;
        EXPECT_EQ(message, ExpectedFailure("Settings verification failed.")) << c.name;
        EXPECT_EQ(ReadFileBytes(SettingsFilePath()), kOldSettings) << c.name;
        EXPECT_EQ(FolderEntryNames(folder.Path()), std::vector<std::string>{"Tessoral.ini"}) << c.name;
    }
}

TEST_P(SettingsFile, EmptyValuesAndInnerBlanksRoundTrip) {
    std::string message;
    // An '=' and spaces inside a value are kept as written.
    ASSERT_TRUE(Write("Observatory", {"Name", "AltitudeM"}, {"Radio Club = Nord", ""}, message)) << message;
    EXPECT_EQ(ReadSettingString("Observatory", "Name", ""), "Radio Club = Nord");
    // An empty value is stored and read back as empty, not replaced by the default.
    EXPECT_EQ(ReadSettingString("Observatory", "AltitudeM", "default"), "");
}

TEST_P(SettingsFile, ACountBeyondTheArraysIsRefused) {
    std::string message;
    // A count of 2 with one-element arrays is refused as a verification failure, and no file is
    // created.
    EXPECT_FALSE(WriteSettingStrings("Files", {"A"}, {"1"}, 2, message));
    EXPECT_EQ(message, ExpectedFailure("Settings verification failed."));
    EXPECT_FALSE(platform::FileExists(SettingsFilePath()));
}

// Instances are named after the locale, for example
// Regional/SettingsFile.EmptyValuesAndInnerBlanksRoundTrip/de_DE.
INSTANTIATE_TEST_SUITE_P(Regional, SettingsFile, ::testing::ValuesIn(tessoral_test::kRegionalCases),
                         tessoral_test::RegionalCaseName);

} // namespace
