// The process-wide record of the current Analysis in the observation archive (one object,
// ArchiveState, owned by the main window's unit). Handlers that start long work or write edits
// read Saving and Busy first; the close query refuses while either is set.
#pragma once

#include <string>

class QCheckBox;
class QFrame;
class QLabel;
class QPlainTextEdit;

struct TTessoralArchiveState {
    bool Saving = false;           // a Save all is running
    bool Busy = false;             // a long analysis, MULTI-BIN or comparison step is running
    bool Unsaved = false;          // the current Analysis has changes not yet saved
    bool SettingsChanged = false;  // Save all must regenerate the result files
    bool StartingAnalysis = false; // comment and Preferred are being reset by code
    bool HasAnalysis = false;      // an Analysis exists for the current time series

    std::string ArchiveRoot; // the program folder, trailing separator kept
    std::string ObservationFolder;
    std::string AnalysisFolder;
    std::string AppliedSettings;
    std::string LastSaved;
    std::string InputSha256;
    std::string InputPath;
    std::string Comment;
    std::string RunSettings;

    // Controls of the archive panel; owned by the main window, null until the panel is built.
    QFrame* Panel = nullptr;
    QLabel* StatusLabel = nullptr;
    QPlainTextEdit* CommentMemo = nullptr;
    QCheckBox* PreferredCheck = nullptr;
};

// Sets one flag of the archive state (Busy, StartingAnalysis) for the guard's life and clears it on
// every way out, an exception included, so the window can never be left unclosable or deaf to comments.
class TArchiveFlagGuard {
public:
    explicit TArchiveFlagGuard(bool& flag) : flag_(flag) { flag_ = true; }
    ~TArchiveFlagGuard() { flag_ = false; }
    TArchiveFlagGuard(const TArchiveFlagGuard&) = delete;
    TArchiveFlagGuard& operator=(const TArchiveFlagGuard&) = delete;

private:
    bool& flag_;
};
