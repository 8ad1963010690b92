/*
 * Tests the observation workspace: how a data path maps to its _TESSORAL folder, and how page
 * suffixes map to image names. It checks that the four subfolders are created in order and that a
 * failed one is named in the error. It also checks that a file inside is replaced through a
 * temporary copy that is created, written, synced and swapped in. When any of those steps fails,
 * the old file keeps its bytes and permissions. Faults come from platform::InjectFileFault, and
 * the fixture clears them after each test so an unconsumed fault cannot reach a later test.
 */
#include "archive/Workspace.h"
#include "platform/FileFaults.h"
#include "platform/Files.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TempFolder.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

using tessoral_test::FolderEntryNames;
using tessoral_test::ReadFileBytes;
using tessoral_test::TempFolder;
using tessoral_test::WriteFileBytes;

namespace {

class Workspace : public ::testing::Test {
protected:
    // Clearing here also covers tests that stop at a failed assertion before clearing on their
    // own.
    void TearDown() override { platform::ClearFileFaults(); }
    TempFolder folder;
};

} // namespace

TEST(WorkspaceNames, FolderOfAFileTable) {
    const std::string current = std::filesystem::current_path().string();
    // Only the last extension of the final component is cut: obs.x.fil gives obs.x, and a dot in a
    // folder name is left alone. A .. segment is resolved, and a relative path is made absolute
    // against the current directory.
    const std::pair<std::string, std::string> cases[] = {
        {"/data/obs/J0332.fil", "/data/obs/J0332_TESSORAL"},
        {"/data/obs/J0332", "/data/obs/J0332_TESSORAL"},
        {"/a.b/obs", "/a.b/obs_TESSORAL"},
        {"/a.b/obs.x.fil", "/a.b/obs.x_TESSORAL"},
        {"/data/tmp/../obs/J0332.fil", "/data/obs/J0332_TESSORAL"},
        {"rel/obs.fil", current + "/rel/obs_TESSORAL"},
        {"obs", current + "/obs_TESSORAL"},
    };
    for (const auto& [file, folder] : cases)
        EXPECT_EQ(WorkspaceFolderOfFile(file), folder) << file;
}

TEST(WorkspaceNames, ImageNameTableWithLetterCase) {
    // Suffixes match exactly, letter case included. Any other text, including _Detection or an
    // empty suffix, falls back to MiniPRESTO.png.
    const std::pair<std::string, std::string> cases[] = {
        {"_detection", "Detection.png"},
        {"_validation_calibrate", "Validation_CalibrateNoise.png"},
        {"_validation_scramble", "Validation_PhaseScramble.png"},
        {"_validation", "Validation.png"},
        {"_rfi", "RFI_Mitigation.png"},
        {"_readfile", "Readfile.png"},
        {"_json_summary", "Observation_Summary.png"},
        {"_multibin", "MultiBin.png"},
        {"_quality", "Quality.png"},
        {"_Detection", "MiniPRESTO.png"},
        {"_RFI", "MiniPRESTO.png"},
        {"detection", "MiniPRESTO.png"},
        {"", "MiniPRESTO.png"},
    };
    for (const auto& [suffix, name] : cases)
        EXPECT_EQ(WorkspaceImageName(suffix), name) << suffix;
}

TEST_F(Workspace, FoldersAreMadeInOrderAndExistingOnesAreNoError) {
    const std::string root = folder.File("obs_TESSORAL");
    std::string path;
    // Starting from a non-empty error shows that success clears it.
    std::string error = "stale";
    ASSERT_TRUE(WorkspaceFilePathIn(root, "Data", "Detection.csv", path, error)) << error;
    EXPECT_EQ(error, "");
    EXPECT_EQ(path, root + "/Data/Detection.csv");
    // All four subfolders are made even though only Data was asked for; the listing is compared in
    // name order.
    EXPECT_EQ(FolderEntryNames(root), (std::vector<std::string>{"Data", "Images", "Logs", "Metadata"}));
    // A second call finds everything in place; a trailing '/' is not doubled.
    ASSERT_TRUE(WorkspaceFilePathIn(root + "/", "Logs", "Readfile.log", path, error)) << error;
    EXPECT_EQ(path, root + "/Logs/Readfile.log");
}

TEST_F(Workspace, AFailedSubfolderIsNamedAndTheFoldersBeforeItStay) {
    const std::string root = folder.File("deep/obs_TESSORAL");
    // mkdir calls: deep, obs_TESSORAL, Images, Data, Logs.
    platform::InjectFileFault(platform::FileStep::MakeFolder, ENOSPC, 4);
    std::string path = "stale";
    std::string error;
    EXPECT_FALSE(WorkspaceFilePathIn(root, "Logs", "Readfile.log", path, error));
    // On failure the out path is cleared and the error names the exact subfolder.
    EXPECT_EQ(path, "");
    EXPECT_EQ(error, "Unable to create workspace subfolder: " + root + "/Logs");
    EXPECT_EQ(FolderEntryNames(root), (std::vector<std::string>{"Data", "Images"}));

    // With no index the first MakeFolder call fails. That call is the root itself, so the error
    // uses the "workspace folder" wording.
    platform::InjectFileFault(platform::FileStep::MakeFolder, EACCES);
    const std::string other = folder.File("other_TESSORAL");
    EXPECT_FALSE(EnsureWorkspaceFoldersAt(other, error));
    EXPECT_EQ(error, "Unable to create workspace folder: " + other);
}

TEST_F(Workspace, AcquisitionOutputFileHasItsOwnWorkspace) {
    std::string path;
    std::string error;
    // The output name is trimmed first, so whitespace alone counts as no selection.
    EXPECT_FALSE(AcquisitionWorkspaceFilePath("  \t", "Logs", "Acquisition.log", path, error));
    EXPECT_EQ(error, "No ACQUISITION output file is selected.");
    ASSERT_TRUE(AcquisitionWorkspaceFilePath(" " + folder.File("rec.fil") + " ", "Logs", "Acquisition.log",
                                             path, error));
    EXPECT_EQ(path, folder.File("rec_TESSORAL/Logs/Acquisition.log"));
    // The acquisition workspace also gets the full folder set, Metadata included.
    EXPECT_TRUE(platform::FolderExists(folder.File("rec_TESSORAL/Metadata")));
}

TEST_F(Workspace, OverwritePromptAsksOnlyForAnExistingFile) {
    auto& dialogs = tessoral_test::Dialogs();
    const std::string path = folder.File("Readfile.log");
    // With no existing file there is no question: the call returns true and shows no dialog.
    EXPECT_TRUE(ConfirmWorkspaceOverwrite(path));
    EXPECT_TRUE(dialogs.Shown().empty());

    WriteFileBytes(path, "old");
    // No and then Yes are scripted in turn; the call returns true only for Yes.
    for (auto answer : {platform::DialogResult::No, platform::DialogResult::Yes}) {
        dialogs.ExpectMessage(answer);
        EXPECT_EQ(ConfirmWorkspaceOverwrite(path), answer == platform::DialogResult::Yes);
    }
    ASSERT_EQ(dialogs.Shown().size(), 2u);
    const platform::MessageRequest& box = dialogs.Shown()[0].request;
    EXPECT_EQ(box.title, "TESSORAL Observation Workspace");
    EXPECT_EQ(box.text, "This observation already contains:\n\n" + path +
                            "\n\nReplace the existing file?\n\nYes = Replace    No = Cancel");
    EXPECT_EQ(box.icon, platform::DialogIcon::Question);
    EXPECT_EQ(box.buttons, platform::DialogButtons::YesNo);
    // No is the default button, so dismissing the box keeps the file.
    EXPECT_EQ(box.defaultButton, platform::DialogResult::No);
}

TEST_F(Workspace, AFailedReplacementKeepsTheOldFileAndLeavesNoTemporaryFile) {
    const std::string path = folder.File("Readfile.log");
    // Each step of the temp-file replacement fails once. Whichever step fails, the old bytes stay
    // and the folder holds only the target, so the temporary copy is removed on every path.
    const platform::FileStep steps[] = {platform::FileStep::CreateTemp, platform::FileStep::Write,
                                        platform::FileStep::Sync, platform::FileStep::Replace};
    for (platform::FileStep step : steps) {
        WriteFileBytes(path, "old bytes\r\n");
        platform::InjectFileFault(step, ENOSPC);
        std::string error;
        EXPECT_FALSE(WriteWorkspaceTextFile(path, "new text\r\n", error));
        // The message is the same for every step and is built from strerror of the injected errno.
        EXPECT_EQ(error, "Cannot write file \"" + path + "\". " + std::strerror(ENOSPC));
        EXPECT_EQ(ReadFileBytes(path), "old bytes\r\n");
        EXPECT_EQ(FolderEntryNames(folder.Path()), std::vector<std::string>{"Readfile.log"});
        // Cleared each round so that the next fault is the only one armed.
        platform::ClearFileFaults();
    }
    std::string error = "stale";
    ASSERT_TRUE(WriteWorkspaceTextFile(path, "new text\r\n", error));
    EXPECT_EQ(error, "");
    EXPECT_EQ(ReadFileBytes(path), "new text\r\n");
    EXPECT_EQ(FolderEntryNames(folder.Path()), std::vector<std::string>{"Readfile.log"});
}

TEST_F(Workspace, AReplacedFileKeepsItsPermissionsAndAReadOnlyOneIsRefused) {
    const std::string path = folder.File("Quality_Summary.txt");
    struct Case {
        unsigned mode;
        bool written;
    };
    // A writable 0600 file keeps its exact mode after replacement. A 0444 file is refused with
    // EACCES and left as it was, mode included.
    for (const Case c : {Case{0600, true}, Case{0444, false}}) {
        WriteFileBytes(path, "old");
        ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
        std::string error;
        EXPECT_EQ(WriteWorkspaceTextFile(path, "new", error), c.written) << std::oct << c.mode;
        EXPECT_EQ(ReadFileBytes(path), c.written ? "new" : "old");
        EXPECT_EQ(error, c.written ? "" : "Cannot write file \"" + path + "\". " + std::strerror(EACCES));
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777u, c.mode);
        EXPECT_EQ(FolderEntryNames(folder.Path()), std::vector<std::string>{"Quality_Summary.txt"});
        ::chmod(path.c_str(), 0644);
    }
}
