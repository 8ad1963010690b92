/*
 * Runs MigrateLegacyPreferences against a temporary roaming folder, a queue of scripted dialog
 * answers and injected file faults, and checks both the messages it shows and the files it leaves.
 * An old INI in the roaming folder brings up an offer. No writes a local file that records the
 * refusal; Yes copies the old bytes, verifies them and asks whether to delete the old file. In
 * every failure case the old file is expected to stay unchanged, the program folder to hold no new
 * or temporary file, and the message to quote the system's error text. The last test checks
 * FilesIdentical on its own.
 */
#include "app/LegacyPreferences.h"
#include "app/Settings.h"
#include "platform/FileFaults.h"
#include "platform/Files.h"
#include "platform/KnownFolders.h"
#include "platform/SystemError.h"
#include "tests/app/RegionalLocales.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TempFolder.h"

#include <cerrno>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>

namespace {

using platform::DialogButtons;
using platform::DialogIcon;
using platform::DialogResult;
using tessoral_test::FolderEntryNames;
using tessoral_test::ReadFileBytes;
using tessoral_test::WriteFileBytes;

// The BOM, the CRLF line ends and the comma decimal mean a byte-for-byte check would catch any
// re-encoding or separator change under either regional setting.
const std::string kOldBytes =
    "\xEF\xBB\xBF[Observatory]\r\nName=Dwingeloo\r\nLatitudeDeg=52,81200000\r\n\r\n";

// Forwards to the scripted dialogs but lets a test act while a box is open, as a user could.
class DialogsWithAction final : public platform::Dialogs {
public:
    // Installs itself as the active dialogs for its lifetime and puts the scripted dialogs back on
    // destruction, so it must not outlive the scripted dialogs it refers to.
    DialogsWithAction(tessoral_test::ScriptedDialogs& scripted,
                      std::function<void(const platform::MessageRequest&)> action)
        : scripted_(scripted), action_(std::move(action)) {
        platform::InstallDialogs(this);
    }
    ~DialogsWithAction() override { platform::InstallDialogs(&scripted_); }
    // The action runs before the scripted answer is returned, so any file it changes is already
    // changed when the migration sees the reply.
    DialogResult ShowMessage(const platform::MessageRequest& request) override {
        action_(request);
        return scripted_.ShowMessage(request);
    }
    std::optional<std::string> OpenFile(const platform::FileDialogRequest& r) override {
        return scripted_.OpenFile(r);
    }
    std::optional<std::string> SaveFile(const platform::FileDialogRequest& r) override {
        return scripted_.SaveFile(r);
    }

private:
    // Not owned; the scripted dialogs outlive this object in each test.
    tessoral_test::ScriptedDialogs& scripted_;
    std::function<void(const platform::MessageRequest&)> action_;
};

// The import copies bytes; under either regional setting they must arrive unchanged.
class LegacyImport : public ::testing::TestWithParam<tessoral_test::RegionalCase> {
protected:
    // Members are built in declaration order before this body runs, so roaming already exists when
    // its path replaces the roaming folder.
    LegacyImport() : dialogs(tessoral_test::Dialogs()) {
        platform::SetRoamingAppDataFolderForTesting(roaming.Path());
    }
    // Clears the folder override and every injected fault, so that neither carries over into the
    // next test.
    ~LegacyImport() override {
        platform::SetRoamingAppDataFolderForTesting("");
        platform::ClearFileFaults();
    }
    std::string OldPath() const { return roaming.File("Tessoral.ini"); }
    std::string NewPath() const { return SettingsFilePath(); }
    const platform::MessageRequest& Shown(std::size_t i) const { return dialogs.Shown().at(i).request; }

    // The full text expected when a copy fails: the reason, followed by the old and the local
    // path.
    std::string MigrationFailure(const std::string& failure) const {
        return "Preferences migration was not completed:\n" + failure +
               "\n\nOld preferences have been kept at:\n" + OldPath() + "\nLocal settings path:\n" +
               NewPath();
    }

    // Built first, so the regional setting is in force while the other members are set up.
    tessoral_test::RegionalScope regional{GetParam()};
    tessoral_test::ScriptedDialogs& dialogs;
    tessoral_test::ProgramFolderScope program;
    tessoral_test::TempFolder roaming;
};

// Without an old file, no local file is created. With both files present, the local file keeps its
// bytes. Neither call shows a dialog.
TEST_P(LegacyImport, NothingIsAskedWithoutAnOldFileOrWithALocalFile) {
    MigrateLegacyPreferences();
    EXPECT_FALSE(platform::FileExists(NewPath()));
    WriteFileBytes(OldPath(), kOldBytes);
    WriteFileBytes(NewPath(), "[Files]\r\n");
    MigrateLegacyPreferences();
    EXPECT_EQ(ReadFileBytes(NewPath()), "[Files]\r\n");
    EXPECT_TRUE(dialogs.Shown().empty());
}

// The refusal is written as a settings file with a BOM and CRLF. Once that local file exists, the
// second call asks nothing.
TEST_P(LegacyImport, NoRecordsTheRefusalOnceAndKeepsTheOldFile) {
    WriteFileBytes(OldPath(), kOldBytes);
    dialogs.ExpectMessage(DialogResult::No, "Import Tessoral preferences");
    MigrateLegacyPreferences();
    ASSERT_EQ(dialogs.Shown().size(), 1u);
    EXPECT_EQ(Shown(0).title, "Import Tessoral preferences");
    EXPECT_EQ(Shown(0).icon, DialogIcon::Question);
    EXPECT_EQ(Shown(0).buttons, DialogButtons::YesNo);
    EXPECT_EQ(Shown(0).text, "Previous Tessoral preferences were found in:\n" + OldPath() +
                                 "\n\nImport them into this installation?\n" + NewPath() +
                                 "\n\nNo: start with local defaults. The old file will be kept.");
    EXPECT_EQ(ReadFileBytes(NewPath()), "\xEF\xBB\xBF[Settings]\r\nLegacyImport=Declined\r\n\r\n");
    EXPECT_EQ(ReadFileBytes(OldPath()), kOldBytes);
    MigrateLegacyPreferences(); // the next start asks nothing
    EXPECT_EQ(dialogs.Shown().size(), 1u);
}

// A Lock fault makes writing the refusal fail. rfind(..., 0) == 0 checks only that the message
// starts with the save-failure text, since the rest depends on the writer.
TEST_P(LegacyImport, NoWithAFailingWriteShowsTheWritersMessage) {
    WriteFileBytes(OldPath(), kOldBytes);
    platform::InjectFileFault(platform::FileStep::Lock, EBUSY);
    dialogs.ExpectMessage(DialogResult::No, "Import Tessoral preferences");
    dialogs.ExpectMessage(DialogResult::Ok);
    MigrateLegacyPreferences();
    ASSERT_EQ(dialogs.Shown().size(), 2u);
    EXPECT_EQ(Shown(1).text.rfind("Cannot save preferences to:\n" + NewPath(), 0), 0u) << Shown(1).text;
    EXPECT_EQ(Shown(1).buttons, DialogButtons::Ok);
    EXPECT_FALSE(platform::FileExists(NewPath()));
}

// The answer given to the delete question and whether the old file should still exist afterwards.
struct YesCase {
    const char* name;
    DialogResult deleteAnswer;
    bool oldFileKept;
};

// Each case removes the local file and resets the queue, because the local file from the case
// before would stop the offer from appearing. The delete question defaults to No. The program
// folder must then hold only the settings file, so no temporary file remains. ReadSettingString
// must see the imported name.
TEST_P(LegacyImport, YesCopiesTheOldFileByteForByteAndDeletesItOnlyWhenAsked) {
    const YesCase cases[] = {{"keep the old file", DialogResult::No, true},
                             {"delete it", DialogResult::Yes, false}};
    for (const YesCase& c : cases) {
        std::filesystem::remove(NewPath());
        dialogs.Reset();
        WriteFileBytes(OldPath(), kOldBytes);
        dialogs.ExpectMessage(DialogResult::Yes, "Import Tessoral preferences");
        dialogs.ExpectMessage(c.deleteAnswer, "Remove old preferences");
        MigrateLegacyPreferences();
        ASSERT_EQ(dialogs.Shown().size(), 2u) << c.name;
        const platform::MessageRequest& question = Shown(1);
        EXPECT_EQ(question.icon, DialogIcon::Question);
        EXPECT_EQ(question.buttons, DialogButtons::YesNo);
        EXPECT_EQ(question.defaultButton, DialogResult::No);
        EXPECT_EQ(question.text,
                  "Preferences copied and verified in:\n" + NewPath() + "\n\nDelete ONLY the old file?\n" +
                      OldPath() +
                      "\n\nOlder Tessoral installations using that file will lose their saved "
                      "preferences.\nChoose No to keep it. This installation will use only the local INI.");
        EXPECT_EQ(ReadFileBytes(NewPath()), kOldBytes) << c.name;
        EXPECT_EQ(platform::FileExists(OldPath()), c.oldFileKept) << c.name;
        EXPECT_EQ(FolderEntryNames(program.Path()), std::vector<std::string>{"Tessoral.ini"}) << c.name;
        EXPECT_EQ(ReadSettingString("Observatory", "Name", ""), "Dwingeloo");
    }
}

// While the delete question is open, the old file is rewritten. After Yes, the migration finds it
// changed and keeps it. The local copy keeps the bytes from before the change.
TEST_P(LegacyImport, AnOldFileThatChangesBeforeDeletionIsKeptAndReported) {
    WriteFileBytes(OldPath(), kOldBytes);
    const std::string changed = kOldBytes + "[Files]\r\nLastOutputDirectory=/data/\r\n\r\n";
    DialogsWithAction editing(dialogs, [&](const platform::MessageRequest& request) {
        if (request.title == "Remove old preferences")
            WriteFileBytes(OldPath(), changed); // an older installation saves meanwhile
    });
    dialogs.ExpectMessage(DialogResult::Yes, "Import Tessoral preferences");
    dialogs.ExpectMessage(DialogResult::Yes, "Remove old preferences");
    dialogs.ExpectMessage(DialogResult::Ok);
    MigrateLegacyPreferences();
    ASSERT_EQ(dialogs.Shown().size(), 3u);
    EXPECT_EQ(Shown(2).text, "The old settings changed. They have NOT been deleted.");
    EXPECT_EQ(ReadFileBytes(OldPath()), changed);
    EXPECT_EQ(ReadFileBytes(NewPath()), kOldBytes);
}

// A Delete fault leaves the copy in place, and the message adds the system text for EACCES to the
// old path.
TEST_P(LegacyImport, AFailedDeletionIsReportedWithTheSystemsText) {
    WriteFileBytes(OldPath(), kOldBytes);
    platform::InjectFileFault(platform::FileStep::Delete, EACCES);
    dialogs.ExpectMessage(DialogResult::Yes, "Import Tessoral preferences");
    dialogs.ExpectMessage(DialogResult::Yes, "Remove old preferences");
    dialogs.ExpectMessage(DialogResult::Ok);
    MigrateLegacyPreferences();
    ASSERT_EQ(dialogs.Shown().size(), 3u);
    EXPECT_EQ(Shown(2).text, "The local copy is ready, but the old INI could not be deleted:\n" + OldPath() +
                                 "\n" + platform::SystemErrorMessage(EACCES));
    EXPECT_TRUE(platform::FileExists(OldPath()));
}

// The file step to fail and the errno value injected for it.
struct MigrationFaultCase {
    const char* name;
    platform::FileStep step;
    int errorNumber;
};

// Whether the fault hits creating the temporary name, the copy or the move, the program folder
// must end up empty. The fault is cleared at the end of each pass so that it cannot fail the next
// case at an earlier step.
TEST_P(LegacyImport, AFailingCopyOrMoveLeavesNoNewFileAndNoTemporaryFile) {
    const MigrationFaultCase cases[] = {
        {"no temporary name", platform::FileStep::CreateTemp, EACCES},
        {"copy fails", platform::FileStep::Copy, ENOSPC},
        {"move fails", platform::FileStep::Move, EROFS},
    };
    for (const MigrationFaultCase& c : cases) {
        dialogs.Reset();
        WriteFileBytes(OldPath(), kOldBytes);
        platform::InjectFileFault(c.step, c.errorNumber);
        dialogs.ExpectMessage(DialogResult::Yes, "Import Tessoral preferences");
        dialogs.ExpectMessage(DialogResult::Ok);
        MigrateLegacyPreferences();
        ASSERT_EQ(dialogs.Shown().size(), 2u) << c.name;
        EXPECT_EQ(Shown(1).text, MigrationFailure(platform::SystemErrorMessage(c.errorNumber))) << c.name;
        EXPECT_TRUE(FolderEntryNames(program.Path()).empty()) << c.name;
        EXPECT_EQ(ReadFileBytes(OldPath()), kOldBytes) << c.name;
        platform::ClearFileFaults();
    }
}

// A local file written while the offer is open must survive: the migration reports the EEXIST text
// and does not replace that file.
TEST_P(LegacyImport, ALocalFileThatAppearsWhileTheOfferIsOpenIsNeverReplaced) {
    WriteFileBytes(OldPath(), kOldBytes);
    const std::string local = "\xEF\xBB\xBF[Files]\r\nLastOutputDirectory=/data/local/\r\n\r\n";
    DialogsWithAction otherCopy(dialogs, [&](const platform::MessageRequest& request) {
        if (request.title == "Import Tessoral preferences")
            WriteFileBytes(NewPath(), local); // another running copy saves its settings meanwhile
    });
    dialogs.ExpectMessage(DialogResult::Yes, "Import Tessoral preferences");
    dialogs.ExpectMessage(DialogResult::Ok);
    MigrateLegacyPreferences();
    ASSERT_EQ(dialogs.Shown().size(), 2u);
    EXPECT_EQ(Shown(1).text, MigrationFailure(platform::SystemErrorMessage(EEXIST)));
    EXPECT_EQ(ReadFileBytes(NewPath()), local);
    EXPECT_EQ(ReadFileBytes(OldPath()), kOldBytes);
    EXPECT_EQ(FolderEntryNames(program.Path()), std::vector<std::string>{"Tessoral.ini"});
}

// An Open fault on the old file is reported as a failed migration, and nothing is left in the
// program folder.
TEST_P(LegacyImport, AnOldFileThatCannotBeOpenedForComparisonIsAFailureOfTheSequence) {
    WriteFileBytes(OldPath(), kOldBytes);
    platform::InjectFileFault(platform::FileStep::Open, EIO);
    dialogs.ExpectMessage(DialogResult::Yes, "Import Tessoral preferences");
    dialogs.ExpectMessage(DialogResult::Ok);
    MigrateLegacyPreferences();
    ASSERT_EQ(dialogs.Shown().size(), 2u);
    EXPECT_EQ(
        Shown(1).text.rfind("Preferences migration was not completed:\nCannot open file \"" + OldPath(), 0),
        0u)
        << Shown(1).text;
    EXPECT_TRUE(FolderEntryNames(program.Path()).empty());
}

// Runs each import test once for each regional setting.
INSTANTIATE_TEST_SUITE_P(Regional, LegacyImport, ::testing::ValuesIn(tessoral_test::kRegionalCases),
                         tessoral_test::RegionalCaseName);

// Two file contents and whether FilesIdentical must call them equal.
struct CompareCase {
    const char* name;
    std::string first;
    std::string second;
    bool identical;
};

// 4196 bytes fill one 4096-byte block and part of a second, so the differing last byte lies in the
// second block. Files "a" and "b" are overwritten on each pass. A missing file must throw
// std::runtime_error rather than compare as different.
TEST(FilesIdentical, ComparesSizeAndEveryByte) {
    const std::string block(4096 + 100, 'x');
    std::string lastDiffers = block;
    lastDiffers.back() = 'y';
    const CompareCase cases[] = {
        {"both empty", "", "", true},
        {"same bytes over two blocks", block, block, true},
        {"different sizes", block, block + "x", false},
        {"last byte of the second block differs", block, lastDiffers, false},
        {"first byte differs", "abc", "xbc", false},
    };
    tessoral_test::TempFolder folder;
    for (const CompareCase& c : cases) {
        WriteFileBytes(folder.File("a"), c.first);
        WriteFileBytes(folder.File("b"), c.second);
        EXPECT_EQ(FilesIdentical(folder.File("a"), folder.File("b")), c.identical) << c.name;
    }
    EXPECT_THROW(FilesIdentical(folder.File("a"), folder.File("missing")), std::runtime_error);
}

} // namespace
