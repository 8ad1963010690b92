// Message boxes and file dialogs behind one service, so that no code calls QMessageBox or
// QFileDialog directly: the program installs the Qt implementation, tests a scripted one.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform {

enum class DialogIcon { None, Information, Warning, Error, Question };
enum class DialogButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class DialogResult { Ok, Cancel, Yes, No };

struct MessageRequest {
    std::string title;
    std::string text;
    DialogIcon icon = DialogIcon::None;
    DialogButtons buttons = DialogButtons::Ok;
    // The button that Enter presses; Ok or Yes when left unset.
    std::optional<DialogResult> defaultButton;
};

struct FileDialogRequest {
    std::string title;
    // Qt filter text, e.g. "Filterbank files (*.fil);;All files (*)".
    std::string filter;
    std::string initialFolder;
    std::string fileName;
    std::string defaultSuffix;
    bool confirmOverwrite = true; // save dialogs only
};

class Dialogs {
public:
    virtual ~Dialogs() = default;
    virtual DialogResult ShowMessage(const MessageRequest& request) = 0;
    // The chosen path, or nothing when the user cancelled.
    virtual std::optional<std::string> OpenFile(const FileDialogRequest& request) = 0;
    virtual std::optional<std::string> SaveFile(const FileDialogRequest& request) = 0;
    // Existing files chosen together, in the order the dialog lists them; nothing when cancelled. A
    // service without a multi-file dialog offers the one-file dialog.
    virtual std::optional<std::vector<std::string>> OpenFiles(const FileDialogRequest& request);
};

// The process-wide dialog service. Installing nullptr restores the previous default (none).
Dialogs& CurrentDialogs();
void InstallDialogs(Dialogs* dialogs);

// Shorthands for the common boxes.
DialogResult ShowMessage(const std::string& title, const std::string& text,
                         DialogIcon icon = DialogIcon::None, DialogButtons buttons = DialogButtons::Ok,
                         std::optional<DialogResult> defaultButton = std::nullopt);

// The Qt implementation, installed by the program entry.
Dialogs& QtDialogsInstance();

} // namespace platform
