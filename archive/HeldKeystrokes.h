// Keystrokes typed into the main window while Save all holds it disabled: held back instead of lost,
// then given, in the order they came, to the widget that had the focus when the save began, which gets
// its focus back. Save all keeps one for the life of its frame.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <vector>

class QKeyEvent;

class THeldKeystrokes : public QObject {
public:
    // Remembers the window's focus widget and starts holding the keys sent to the window's widgets.
    explicit THeldKeystrokes(QWidget& window);
    ~THeldKeystrokes() override;
    THeldKeystrokes(const THeldKeystrokes&) = delete;
    THeldKeystrokes& operator=(const THeldKeystrokes&) = delete;

    // Once the window takes input again: the focus back where it was, and the held keys posted to it,
    // so they arrive after the handler that started the save has returned.
    void Release();

    // Forgets the keys held so far: they belonged to an action the user has just declined.
    void Drop();

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override;

private:
    void StopHolding();

    QWidget& window_;
    QPointer<QWidget> focus_;
    std::vector<std::unique_ptr<QKeyEvent>> held_;
    bool holding_ = false;
};
