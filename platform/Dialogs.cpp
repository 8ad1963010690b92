/*
 * Keeps the process-wide dialog service as an atomic pointer that every call reads afresh, and
 * builds the free ShowMessage shorthand and the default multi-file dialog on top of it.
 */
#include "platform/Dialogs.h"

#include <atomic>
#include <stdexcept>

namespace platform {
namespace {
std::atomic<Dialogs*> installed{nullptr};
} // namespace

Dialogs& CurrentDialogs() {
    Dialogs* dialogs = installed.load();
    // Before InstallDialogs is given a service, or after it is given nullptr, every dialog call
    // throws here.
    if (!dialogs)
        throw std::logic_error("No dialog service is installed.");
    return *dialogs;
}

std::optional<std::vector<std::string>> Dialogs::OpenFiles(const FileDialogRequest& request) {
    // The fallback multi-file dialog makes one OpenFile call and wraps its path as a one-element
    // list; a cancel stays nothing.
    std::optional<std::string> path = OpenFile(request);
    if (!path)
        return std::nullopt;
    return std::vector<std::string>{*path};
}

void InstallDialogs(Dialogs* dialogs) {
    installed.store(dialogs);
}

DialogResult ShowMessage(const std::string& title, const std::string& text, DialogIcon icon,
                         DialogButtons buttons, std::optional<DialogResult> defaultButton) {
    MessageRequest request;
    request.title = title;
    request.text = text;
    request.icon = icon;
    request.buttons = buttons;
    request.defaultButton = defaultButton;
    return CurrentDialogs().ShowMessage(request);
}

} // namespace platform
