// The dialog service as real Qt boxes.
#include "platform/Dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

namespace platform {
namespace {

// Turns a requested default into the matching Qt standard button; the final return is reached only
// for a value outside the four cases.
QMessageBox::StandardButton ToQt(DialogResult result) {
    switch (result) {
    case DialogResult::Ok:
        return QMessageBox::Ok;
    case DialogResult::Cancel:
        return QMessageBox::Cancel;
    case DialogResult::Yes:
        return QMessageBox::Yes;
    case DialogResult::No:
        return QMessageBox::No;
    }
    return QMessageBox::Ok;
}

// Each dialog is parented to the application's active window, which is null when no window has
// focus, and each call blocks in a modal loop until the user answers.
class QtDialogs final : public Dialogs {
public:
    DialogResult ShowMessage(const MessageRequest& request) override {
        QMessageBox box(QApplication::activeWindow());
        box.setWindowTitle(QString::fromStdString(request.title));
        box.setText(QString::fromStdString(request.text));
        // DialogIcon::None leaves the box without an icon.
        switch (request.icon) {
        case DialogIcon::None:
            break;
        case DialogIcon::Information:
            box.setIcon(QMessageBox::Information);
            break;
        case DialogIcon::Warning:
            box.setIcon(QMessageBox::Warning);
            break;
        case DialogIcon::Error:
            box.setIcon(QMessageBox::Critical);
            break;
        case DialogIcon::Question:
            box.setIcon(QMessageBox::Question);
            break;
        }
        QMessageBox::StandardButtons buttons;
        switch (request.buttons) {
        case DialogButtons::Ok:
            buttons = QMessageBox::Ok;
            break;
        case DialogButtons::OkCancel:
            buttons = QMessageBox::Ok | QMessageBox::Cancel;
            break;
        case DialogButtons::YesNo:
            buttons = QMessageBox::Yes | QMessageBox::No;
            break;
        case DialogButtons::YesNoCancel:
            buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
            break;
        }
        box.setStandardButtons(buttons);
        // Without a requested default, Qt picks the default button itself.
        if (request.defaultButton)
            box.setDefaultButton(ToQt(*request.defaultButton));
        // exec() yields the standard button that ended the box. Ok falls into the default case and
        // gives Ok; closing a Yes/No box gives No.
        switch (box.exec()) {
        case QMessageBox::Yes:
            return DialogResult::Yes;
        case QMessageBox::No:
            return DialogResult::No;
        case QMessageBox::Cancel:
            return DialogResult::Cancel;
        default:
            // Closing a Yes/No box with the window's close button counts as No.
            return request.buttons == DialogButtons::YesNo ? DialogResult::No : DialogResult::Ok;
        }
    }

    // An empty path means the user cancelled, which is reported as nullopt rather than as an empty
    // string.
    std::optional<std::string> OpenFile(const FileDialogRequest& request) override {
        QString path =
            QFileDialog::getOpenFileName(QApplication::activeWindow(), QString::fromStdString(request.title),
                                         StartPath(request), QString::fromStdString(request.filter));
        if (path.isEmpty())
            return std::nullopt;
        return path.toStdString();
    }

    // An empty list likewise means cancel; otherwise each chosen path is copied in the order Qt
    // returns them.
    std::optional<std::vector<std::string>> OpenFiles(const FileDialogRequest& request) override {
        QStringList paths =
            QFileDialog::getOpenFileNames(QApplication::activeWindow(), QString::fromStdString(request.title),
                                          StartPath(request), QString::fromStdString(request.filter));
        if (paths.isEmpty())
            return std::nullopt;
        std::vector<std::string> chosen;
        for (const QString& path : paths)
            chosen.push_back(path.toStdString());
        return chosen;
    }

    // Built as an object rather than through the static helper so that the default suffix and the
    // overwrite option can be set. With defaultSuffix "csv", a typed "report" becomes
    // "report.csv".
    std::optional<std::string> SaveFile(const FileDialogRequest& request) override {
        QFileDialog dialog(QApplication::activeWindow(), QString::fromStdString(request.title),
                           StartPath(request), QString::fromStdString(request.filter));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        if (!request.defaultSuffix.empty())
            dialog.setDefaultSuffix(QString::fromStdString(request.defaultSuffix));
        if (!request.confirmOverwrite)
            dialog.setOption(QFileDialog::DontConfirmOverwrite);
        // A rejected dialog and an accepted one with no selection both give nullopt.
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::nullopt;
        return dialog.selectedFiles().first().toStdString();
    }

private:
    // The start is the folder alone, the file name alone, or both joined by "/": "/home/a" and
    // "x.txt" give "/home/a/x.txt".
    static QString StartPath(const FileDialogRequest& request) {
        QString folder = QString::fromStdString(request.initialFolder);
        if (request.fileName.empty())
            return folder;
        if (folder.isEmpty())
            return QString::fromStdString(request.fileName);
        return folder + "/" + QString::fromStdString(request.fileName);
    }
};

} // namespace

// A function-local static, built on the first call and shared by every caller after that.
Dialogs& QtDialogsInstance() {
    static QtDialogs dialogs;
    return dialogs;
}

} // namespace platform
