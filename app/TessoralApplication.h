// The GUI application object. Qt cannot let an exception pass through its event loop, so every
// event is delivered inside a guard: an exception that escapes a handler is shown to the user in
// an error box and the program carries on with the next event.
#pragma once

#include <QApplication>
#include <functional>
#include <string>

class TessoralApplication : public QApplication {
public:
    TessoralApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// Runs `deliver` and returns its result; an exception it throws is shown with
// ShowApplicationException and gives false.
bool DeliverGuarded(const std::function<bool()>& deliver);

// The application's exception box: the message (empty for an exception that carries none) with an
// error icon and an OK button.
void ShowApplicationException(const std::string& message);
