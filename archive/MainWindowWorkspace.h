// The observation workspace as the main window sees it: the folder of the file named by the
// MiniPRESTO file edit (or, when that is empty, the ACQUISITION output file edit), its folders and
// file paths, the caption line of a page image, and the progress display that a workspace save
// shows and puts back. Used by the per-page save handlers of the archive, the acquisition log and
// MULTI-BIN saves. Failures come back as the error text, never as an exception.
#pragma once

#include <functional>
#include <string>

class QLabel;
class QProgressBar;
class QWidget;
class TForm1;
class TSaveButtonsDisabled;

bool WorkspaceFolderOfCurrentFile(TForm1* form, std::string& folder, std::string& error);
bool EnsureWorkspaceFolders(TForm1* form, std::string& folder, std::string& error);
// The workspace folder, `subfolder` (one of the four) and `fileName` joined with '/', after the folders
// were made.
bool WorkspaceFilePath(TForm1* form, const std::string& subfolder, const std::string& fileName,
                       std::string& path, std::string& error);

// "TESSORAL 1.0.0  |  <page>  |  <source>  |  DM <dm>  |  bins <bins>  |  <file name>"; the page is
// the tab sheet whose tab caption is shown, or none ("MiniPRESTO").
std::string ExportCaptionText(TForm1* form, QWidget* page);

// The MiniPRESTO status label and progress bar for the duration of a save: Show() writes and repaints
// them at once, the destructor puts back the caption and position they had, on every way out.
class TSaveProgressDisplay {
public:
    TSaveProgressDisplay(QLabel* label, QProgressBar* bar);
    ~TSaveProgressDisplay();
    TSaveProgressDisplay(const TSaveProgressDisplay&) = delete;
    TSaveProgressDisplay& operator=(const TSaveProgressDisplay&) = delete;

    void Show(int position, const std::string& caption);

private:
    QLabel* label_;
    QProgressBar* bar_;
    std::string caption_;
    int position_ = 0;
};

// The plain message box of the workspace saves.
void ShowWorkspaceMessage(const std::string& text);

// One workspace save into `path` with the progress display and the save buttons put back on every way
// out: `work` disables the buttons when it is ready to, writes the file and raises its failure. Then
// the archive status is refreshed and `savedText` + path is shown, or `failedText` + the failure's
// message (nothing for a failure without a message). True when `work` returned.
bool RunWorkspaceSave(
    TForm1& form, const std::string& path,
    const std::function<void(TSaveProgressDisplay& progress, TSaveButtonsDisabled& buttons)>& work,
    const std::string& savedText, const std::string& failedText);
