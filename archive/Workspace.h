// The observation workspace: a folder beside the filterbank file being worked on ("<file without
// extension>_TESSORAL") with the subfolders Images, Data, Logs and Metadata, into which the per-page
// save buttons write one fixed file each. Folder naming and creation, file paths, the overwrite prompt,
// the page image names, and the write that never leaves a replaced file half written. No widgets: the
// window code reads its edits and hands the texts in. Paths are joined with '/'.
#pragma once

#include <string>

inline constexpr char kWorkspaceSuffix[] = "_TESSORAL";
inline constexpr char kWorkspaceImages[] = "Images";
inline constexpr char kWorkspaceData[] = "Data";
inline constexpr char kWorkspaceLogs[] = "Logs";
inline constexpr char kWorkspaceMetadata[] = "Metadata";

// The workspace of a file name: made absolute against the current folder (links are not resolved),
// the extension of its file-name part removed, "_TESSORAL" appended.
std::string WorkspaceFolderOfFile(const std::string& fileName);

// The workspace folder and its four subfolders exist afterwards (existing ones are no error). False
// with the folder or the subfolder that could not be created named in `error`; folders made before
// the failure stay.
bool EnsureWorkspaceFoldersAt(const std::string& folder, std::string& error);

// `folder`/`subfolder`/`fileName` after EnsureWorkspaceFoldersAt; empty on failure.
bool WorkspaceFilePathIn(const std::string& folder, const std::string& subfolder, const std::string& fileName,
                         std::string& path, std::string& error);

// The same for the ACQUISITION page's output file name, which has no fallback.
bool AcquisitionWorkspaceFilePath(const std::string& outputFileName, const std::string& subfolder,
                                  const std::string& fileName, std::string& path, std::string& error);

// True at once when no file is at the path; else the Yes/No question with No as the default, true
// only for Yes.
bool ConfirmWorkspaceOverwrite(const std::string& path);

// The PNG name of a page suffix ("_detection" -> "Detection.png"); letter case counts, an unknown
// suffix gives "MiniPRESTO.png".
std::string WorkspaceImageName(const std::string& pageSuffix);

// A temporary file beside a workspace target: the content is written there and moves over the target
// only when complete, so a failed write leaves the old target byte for byte. The destructor removes
// the temporary file unless Commit() moved it.
class TWorkspaceTempFile {
public:
    // platform::FileError naming the target when the temporary file cannot be created.
    explicit TWorkspaceTempFile(const std::string& target);
    ~TWorkspaceTempFile();
    TWorkspaceTempFile(const TWorkspaceTempFile&) = delete;
    TWorkspaceTempFile& operator=(const TWorkspaceTempFile&) = delete;

    const std::string& Path() const { return path_; }
    // Writes the bytes into the temporary file; platform::FileError naming the target on failure.
    void Write(const std::string& bytes);
    // Replaces the target durably; platform::FileError naming the target on failure.
    void Commit();
    // A message of a writer that was given Path(), with the target's name in the temporary name's place.
    std::string ForTarget(std::string message) const;

private:
    std::string target_;
    std::string path_;
    bool committed_ = false;
};

// The text (UTF-8, no byte-order mark, as it stands) written through a TWorkspaceTempFile. False with
// the failure's text in `error`.
bool WriteWorkspaceTextFile(const std::string& path, const std::string& text, std::string& error);
