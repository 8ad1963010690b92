/*
 * Names, creates and writes into the observation workspace beside a filterbank file. The path
 * helpers map a file name to its workspace folder, create that folder and its four subfolders, and
 * join the final file path; the acquisition variant first rejects an empty output name. Writes go
 * through TWorkspaceTempFile in the order construct, Write, Commit, and the destructor deletes the
 * temporary file unless Commit completed. WriteWorkspaceTextFile runs that sequence and turns any
 * thrown std::exception into an error string.
 */
#include "archive/Workspace.h"

#include "archive/ArchiveFiles.h"
#include "archive/ArchiveText.h"
#include "platform/Dialogs.h"
#include "platform/FileError.h"
#include "platform/Files.h"
#include "platform/SystemError.h"

#include <cerrno>
#include <exception>

namespace {

constexpr char kOverwriteCaption[] = "TESSORAL Observation Workspace";
// These are created in this order after the workspace folder itself, and the first one that fails
// stops the loop.
constexpr const char* kSubfolders[] = {kWorkspaceImages, kWorkspaceData, kWorkspaceLogs, kWorkspaceMetadata};

struct ImageName {
    const char* suffix;
    const char* fileName;
};
// The lookup is an exact whole-string match, so "_validation" never catches
// "_validation_calibrate" and the row order does not matter.
constexpr ImageName kImageNames[] = {
    {"_detection", "Detection.png"},
    {"_validation_calibrate", "Validation_CalibrateNoise.png"},
    {"_validation_scramble", "Validation_PhaseScramble.png"},
    {"_validation", "Validation.png"},
    {"_rfi", "RFI_Mitigation.png"},
    {"_readfile", "Readfile.png"},
    {"_json_summary", "Observation_Summary.png"},
    {"_multibin", "MultiBin.png"},
    {"_quality", "Quality.png"},
};
constexpr char kOtherImageName[] = "MiniPRESTO.png";

std::string WriteFailure(const std::string& target, int errorNumber) {
    return "Cannot write file \"" + target + "\". " + platform::SystemErrorMessage(errorNumber);
}

// Creates the folder with its missing parents; an existing folder counts as created.
bool MakeFolderTree(const std::string& folder) {
    // A std::exception from ForceDirectory becomes false, so each caller can name the folder in
    // its own message.
    try {
        ForceDirectory(folder);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

std::string WorkspaceFolderOfFile(const std::string& fileName) {
    std::string path = ExpandFileName(fileName);
    // Only the last path component is searched for a dot, so dots in folder names survive.
    // "/d/run.v2/obs.fil" gives "/d/run.v2/obs_TESSORAL", "obs.tar.fil" loses only ".fil", and a
    // name starting with a dot such as "/d/.x" gives "/d/_TESSORAL".
    const std::size_t nameStart = path.find_last_of('/') + 1; // npos + 1 == 0
    const std::size_t dot = path.find_last_of('.');
    if (dot != std::string::npos && dot >= nameStart)
        path.erase(dot);
    return path + kWorkspaceSuffix;
}

bool EnsureWorkspaceFoldersAt(const std::string& folder, std::string& error) {
    error.clear();
    if (!MakeFolderTree(folder)) {
        error = "Unable to create workspace folder: " + folder;
        return false;
    }
    for (const char* name : kSubfolders) {
        const std::string subfolder = JoinPath(folder, name);
        if (!MakeFolderTree(subfolder)) {
            error = "Unable to create workspace subfolder: " + subfolder;
            return false;
        }
    }
    return true;
}

bool WorkspaceFilePathIn(const std::string& folder, const std::string& subfolder, const std::string& fileName,
                         std::string& path, std::string& error) {
    path.clear();
    if (!EnsureWorkspaceFoldersAt(folder, error))
        return false;
    // Only the workspace and its four standard subfolders are created; `subfolder` is joined as
    // given.
    path = JoinPath(folder, subfolder) + "/" + fileName;
    return true;
}

bool AcquisitionWorkspaceFilePath(const std::string& outputFileName, const std::string& subfolder,
                                  const std::string& fileName, std::string& path, std::string& error) {
    path.clear();
    error.clear();
    // The name is trimmed with TrimControl before the empty check, so a name that trims to nothing
    // counts as no selection.
    const std::string name = TrimControl(outputFileName);
    if (name.empty()) {
        error = "No ACQUISITION output file is selected.";
        return false;
    }
    return WorkspaceFilePathIn(WorkspaceFolderOfFile(name), subfolder, fileName, path, error);
}

bool ConfirmWorkspaceOverwrite(const std::string& path) {
    if (!platform::FileExists(path))
        return true;
    const std::string text = "This observation already contains:\n\n" + path +
                             "\n\nReplace the existing file?\n\nYes = Replace    No = Cancel";
    // No is the default button, and any result other than Yes means the existing file is kept.
    return platform::ShowMessage(kOverwriteCaption, text, platform::DialogIcon::Question,
                                 platform::DialogButtons::YesNo,
                                 platform::DialogResult::No) == platform::DialogResult::Yes;
}

std::string WorkspaceImageName(const std::string& pageSuffix) {
    for (const ImageName& row : kImageNames)
        if (pageSuffix == row.suffix)
            return row.fileName;
    return kOtherImageName;
}

TWorkspaceTempFile::TWorkspaceTempFile(const std::string& target) : target_(target) {
    // The temporary file sits in the target's own folder, with the target's name plus a dot as its
    // prefix, so the later rename stays within one folder.
    const std::string folder = platform::FolderOf(target);
    const std::string name = target.substr(target.find_last_of('/') + 1);
    int errorNumber = 0;
    if (!platform::CreateTempFile(folder, name + ".", path_, errorNumber))
        throw platform::FileError(WriteFailure(target_, errorNumber));
}

TWorkspaceTempFile::~TWorkspaceTempFile() {
    if (committed_)
        return;
    // Deletion errors are discarded because a destructor may run during unwinding and must not
    // throw.
    int ignored = 0;
    platform::DeleteFile(path_, ignored);
}

void TWorkspaceTempFile::Write(const std::string& bytes) {
    int errorNumber = 0;
    if (!platform::WriteWholeFile(path_, bytes, errorNumber))
        throw platform::FileError(WriteFailure(target_, errorNumber));
}

void TWorkspaceTempFile::Commit() {
    int errorNumber = 0;
    // A rename replaces a read-only file as easily as any other: the target's own permission bits
    // decide, as they would for a write in place, and the new file keeps them.
    unsigned permissions = 0;
    // If the target's permissions cannot be read, for example because no target exists yet, this
    // step is skipped and the new file keeps the temporary file's own permissions.
    bool writable = true;
    if (platform::FilePermissions(target_, permissions, writable, errorNumber)) {
        if (!writable)
            throw platform::FileError(WriteFailure(target_, EACCES));
        if (!platform::SetFilePermissions(path_, permissions, errorNumber))
            throw platform::FileError(WriteFailure(target_, errorNumber));
    }
    // A failure after the rename (syncing the folder) leaves the complete new file in place.
    if (!platform::ReplaceFileDurably(path_, target_, errorNumber) && platform::FileExists(path_))
        throw platform::FileError(WriteFailure(target_, errorNumber));
    // This is also reached when the replace reported failure but the temporary file is already
    // gone, and the destructor then skips deletion.
    committed_ = true;
}

std::string TWorkspaceTempFile::ForTarget(std::string message) const {
    // The search resumes just past each inserted target name, so a target name that contains the
    // temporary name cannot be matched again and loop forever.
    for (std::size_t at = message.find(path_); at != std::string::npos;
         at = message.find(path_, at + target_.size()))
        message.replace(at, path_.size(), target_);
    return message;
}

bool WriteWorkspaceTextFile(const std::string& path, const std::string& text, std::string& error) {
    error.clear();
    try {
        TWorkspaceTempFile file(path);
        // Write and Commit throw on failure, and the temporary file's destructor then removes it,
        // so an existing target keeps its old content.
        file.Write(text);
        file.Commit();
        return true;
    } catch (const std::exception& failure) {
        error = failure.what();
        return false;
    }
}
