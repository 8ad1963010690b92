/*
 * Adapts the main window's widgets to the controller's control interface. A page-controls object
 * looks each control up by object name, wraps the widget once in a cached adapter and hands out
 * its pointer. Each adapter forwards text, state, line, progress and paint calls to whichever Qt
 * widget type it wraps. Memos keep a count of waiting empty lines in a dynamic property, so
 * reading, adding and clearing lines agree. The controller's constructor checks the form and
 * builds its controls from it before initialising.
 */
#include "minipresto/QtPageControls.h"

#include "app/MainWindow.h"
#include "forms/Hints.h"
#include "minipresto/Miniprestocontroller.h"
#include "platform/HeldFolders.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTabWidget>
#include <QTextBlock>
#include <map>
#include <stdexcept>

namespace {

// These are UTF-8 conversions between the controller's std::string and Qt's QString.
QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

std::string S(const QString& text) {
    return text.toStdString();
}

// Dynamic property of a memo: empty lines added while its document is empty (see QtControl::AddLine).
const char kHeldEmptyLines[] = "tessoralHeldEmptyLines";

// Each call checks the wrapped widget's real type with qobject_cast. A call that does not fit that
// type does nothing, or returns an empty text, false, -1 or 0.
class QtControl : public TMPControl {
public:
    explicit QtControl(QWidget* widget) : widget_(widget) {}

    std::string Text() const override {
        if (auto* label = qobject_cast<QLabel*>(widget_))
            return S(label->text());
        if (auto* edit = qobject_cast<QLineEdit*>(widget_))
            return S(edit->text());
        if (auto* button = qobject_cast<QAbstractButton*>(widget_))
            return S(button->text());
        if (auto* memo = qobject_cast<QPlainTextEdit*>(widget_))
            return S(memo->toPlainText());
        if (auto* group = qobject_cast<QGroupBox*>(widget_))
            return S(group->title());
        if (auto* box = qobject_cast<QComboBox*>(widget_))
            return S(box->currentText());
        return std::string();
    }
    void SetText(const std::string& text) override {
        const QString value = Q(text);
        if (auto* label = qobject_cast<QLabel*>(widget_))
            label->setText(value);
        else if (auto* edit = qobject_cast<QLineEdit*>(widget_)) {
            // An equal value is not set again, since QLineEdit::setText moves the cursor to the
            // end and drops the edit's undo history.
            if (edit->text() != value)
                edit->setText(value);
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget_))
            button->setText(value);
        else if (auto* memo = qobject_cast<QPlainTextEdit*>(widget_)) {
            memo->setPlainText(value);
            // Text set in one piece replaces whatever empty lines were waiting.
            memo->setProperty(kHeldEmptyLines, 0);
        } else if (auto* group = qobject_cast<QGroupBox*>(widget_))
            group->setTitle(value);
    }
    std::string Hint() const override { return S(widget_->toolTip()); }
    void SetHint(const std::string& hint) override { widget_->setToolTip(Q(hint)); }
    void SetShowHint(bool show) override { ::SetShowHint(widget_, show); }
    bool Enabled() const override { return widget_->isEnabled(); }
    void SetEnabled(bool enabled) override { widget_->setEnabled(enabled); }
    bool Checked() const override {
        auto* button = qobject_cast<QAbstractButton*>(widget_);
        return button && button->isChecked();
    }
    void SetChecked(bool checked) override {
        if (auto* button = qobject_cast<QAbstractButton*>(widget_))
            button->setChecked(checked);
    }
    int ItemIndex() const override {
        auto* box = qobject_cast<QComboBox*>(widget_);
        return box ? box->currentIndex() : -1;
    }
    std::vector<std::string> Lines() const override {
        std::vector<std::string> lines;
        if (auto* memo = qobject_cast<QPlainTextEdit*>(widget_)) {
            // An empty document still holds one empty block, so it reports the waiting count
            // instead: no lines after ClearLines, and three empty lines after three empty AddLine
            // calls.
            if (memo->document()->isEmpty())
                return std::vector<std::string>(memo->property(kHeldEmptyLines).toInt(), std::string());
            for (QTextBlock block = memo->document()->begin(); block.isValid(); block = block.next())
                lines.push_back(S(block.text()));
        }
        return lines;
    }
    void AddLine(const std::string& line) override {
        auto* memo = qobject_cast<QPlainTextEdit*>(widget_);
        if (!memo)
            return;
        if (!memo->document()->isEmpty()) {
            memo->appendPlainText(Q(line));
            return;
        }
        // An empty document cannot hold a lone empty line: empty lines added to an empty memo wait,
        // counted on the memo, for the first line with text, so a report that opens with a blank line
        // keeps it.
        const int held = memo->property(kHeldEmptyLines).toInt();
        if (line.empty()) {
            memo->setProperty(kHeldEmptyLines, held + 1);
            return;
        }
        memo->setProperty(kHeldEmptyLines, 0);
        // With two lines waiting and "x" added, "\n\nx" becomes the first paragraphs, giving the
        // blocks "", "" and "x".
        memo->appendPlainText(QString(held, '\n') + Q(line));
    }
    void ClearLines() override {
        if (auto* memo = qobject_cast<QPlainTextEdit*>(widget_)) {
            memo->clear();
            memo->setProperty(kHeldEmptyLines, 0);
        }
    }
    void SetRange(int minimum, int maximum) override {
        if (auto* bar = qobject_cast<QProgressBar*>(widget_))
            bar->setRange(minimum, maximum);
    }
    int Position() const override {
        auto* bar = qobject_cast<QProgressBar*>(widget_);
        return bar ? bar->value() : 0;
    }
    void SetPosition(int position) override {
        if (auto* bar = qobject_cast<QProgressBar*>(widget_))
            bar->setValue(position);
    }
    void Repaint() override { widget_->repaint(); }
    void Invalidate() override { widget_->update(); }
    // contentsRect leaves out the widget's contents margins.
    int ClientWidth() const override { return widget_->contentsRect().width(); }
    int ClientHeight() const override { return widget_->contentsRect().height(); }
    void SetCrossCursor() override { widget_->setCursor(Qt::CrossCursor); }

private:
    QWidget* widget_;
};

class QtPageControls : public TMPPageControls {
public:
    explicit QtPageControls(TForm1& form) : form_(form) {}

    // Wrappers are created on first lookup and kept for this object's lifetime, so the returned
    // pointer stays valid and a second lookup reuses it. A name with no widget gives nullptr and
    // is not cached, so a later lookup searches again.
    TMPControl* Find(const std::string& name) override {
        auto found = controls_.find(name);
        if (found != controls_.end())
            return found->second.get();
        auto* widget = form_.findChild<QWidget*>(Q(name));
        if (!widget)
            return nullptr;
        return (controls_[name] = std::make_unique<QtControl>(widget)).get();
    }
    void ProcessMessages() override {
        // A save that lets messages run keeps its folders, but what the messages run is not the save.
        const platform::HeldFoldersPaused notTheSave;
        QCoreApplication::processEvents();
    }
    // Override cursors stack in Qt, so each call with true needs one with false to restore the
    // previous cursor.
    void SetWaitCursor(bool waiting) override {
        if (waiting)
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QGuiApplication::restoreOverrideCursor();
    }
    bool ObservatoryCoordinates(double& latitudeDeg, double& eastLongitudeDeg, double& altitudeM) override {
        return form_.GetObservatoryCoordinates(latitudeDeg, eastLongitudeDeg, altitudeM);
    }
    // Only the nearest enclosing QTabWidget is tried. The page becomes current there when its tab
    // is visible, and the walk stops either way; an unknown name does nothing.
    void ShowPage(const std::string& name) override {
        auto* page = form_.findChild<QWidget*>(Q(name));
        for (QWidget* parent = page ? page->parentWidget() : nullptr; parent;
             parent = parent->parentWidget()) {
            if (auto* tabs = qobject_cast<QTabWidget*>(parent)) {
                if (tabs->isTabVisible(tabs->indexOf(page)))
                    tabs->setCurrentWidget(page);
                return;
            }
        }
    }

    // True means no tab on the widget's path up to the window is hidden, not that every such tab
    // is selected. A name that matches no widget also gives true.
    bool OnShownPage(const std::string& name) override {
        for (QWidget* widget = form_.findChild<QWidget*>(Q(name)); widget; widget = widget->parentWidget()) {
            // A tab page's parent is the page control's stack, whose parent is the page control.
            QWidget* stack = widget->parentWidget();
            auto* tabs = qobject_cast<QTabWidget*>(stack ? stack->parentWidget() : nullptr);
            const int index = tabs ? tabs->indexOf(widget) : -1;
            if (index >= 0 && !tabs->isTabVisible(index))
                return false;
        }
        return true;
    }

private:
    TForm1& form_;
    std::map<std::string, std::unique_ptr<QtControl>> controls_;
};

// A null form ends the controller's construction with std::invalid_argument.
TForm1* RequireForm(TForm1* form) {
    if (!form)
        throw std::invalid_argument("MiniPRESTO controller requires a valid TESSORAL form.");
    return form;
}

} // namespace

std::unique_ptr<TMPPageControls> MakeQtPageControls(TForm1& form) {
    return std::make_unique<QtPageControls>(form);
}

TMiniPrestoController::TMiniPrestoController(TForm1* form)
    : Form(RequireForm(form)), controls_(MakeQtPageControls(*form)) {
    // Runs once the form and its controls are both set.
    Initialise();
}
