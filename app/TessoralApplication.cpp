/*
 * Wraps Qt's event delivery so that an exception thrown by a handler ends in an error box instead
 * of leaving the event loop.
 */
#include "app/TessoralApplication.h"

#include "platform/Dialogs.h"

#include <exception>

namespace {
const char kApplicationTitle[] = "Tessoral";
}

TessoralApplication::TessoralApplication(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(kApplicationTitle);
}

bool TessoralApplication::notify(QObject* receiver, QEvent* event) {
    return DeliverGuarded([&] { return QApplication::notify(receiver, event); });
}

bool DeliverGuarded(const std::function<bool()>& deliver) {
    try {
        return deliver();
    } catch (const std::exception& error) {
        ShowApplicationException(error.what());
    } catch (...) {
        ShowApplicationException("");
    }
    // Reached only after an exception; notify then returns false for that event.
    return false;
}

void ShowApplicationException(const std::string& message) {
    // A failure while showing the box is swallowed so that it cannot escape the guard itself.
    try {
        platform::ShowMessage(kApplicationTitle, message, platform::DialogIcon::Error,
                              platform::DialogButtons::Ok);
    } catch (...) {
        // No dialog service: nothing more can be shown; the event is dropped.
    }
}
