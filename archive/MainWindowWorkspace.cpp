/*
 * Finds the observation workspace of the file named in the main window and runs workspace saves
 * with a progress display. The name comes from the trimmed MiniPRESTO file edit, or from the
 * ACQUISITION output edit when that one is empty. WorkspaceFolderOfCurrentFile,
 * EnsureWorkspaceFolders and WorkspaceFilePath all start from that name and turn the helpers'
 * exceptions into error text. RunWorkspaceSave holds a TSaveProgressDisplay and a
 * TSaveButtonsDisabled around the caller's work. It shows the result only after both have been put
 * back. ExportCaptionText builds the caption line of a page image.
 */
#include "archive/MainWindowWorkspace.h"

#include "app/MainWindow.h"
#include "app/Version.h"
#include "archive/ArchiveText.h"
#include "archive/SaveButtons.h"
#include "archive/Workspace.h"
#include "platform/Dialogs.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTabWidget>
#include <exception>

namespace {

constexpr char kSeparator[] = "  |  ";

// The trimmed text of an edit; empty without one.
std::string EditText(const QLineEdit* edit) {
    return edit ? TrimControl(edit->text().toStdString()) : std::string();
}

std::string OrDash(const std::string& text, const std::string& dash) {
    return text.empty() ? dash : text;
}

// The tab caption of a page, from the tab widget that holds it.
std::string TabCaption(QWidget* page) {
    // The walk climbs through ancestors, because a page need not be the tab widget's direct child.
    // A tab widget whose indexOf gives -1 does not hold this page, so the walk goes on past it.
    for (QWidget* parent = page->parentWidget(); parent; parent = parent->parentWidget())
        if (auto* tabs = qobject_cast<QTabWidget*>(parent)) {
            const int index = tabs->indexOf(page);
            if (index >= 0)
                return tabs->tabText(index).toStdString();
        }
    return std::string();
}

} // namespace

bool WorkspaceFolderOfCurrentFile(TForm1* form, std::string& folder, std::string& error) {
    folder.clear();
    error.clear();
    if (!form) {
        error = "Main form is not available.";
        return false;
    }
    try {
        std::string fileName = EditText(form->edFileName);
        if (fileName.empty())
            fileName = EditText(form->edOutputFile);
        if (fileName.empty()) {
            error = "No observation file is selected. Open a .fil file first.";
            return false;
        }
        // Both the empty-name check and WorkspaceFolderOfFile's exceptions come back as error text
        // with an empty folder.
        folder = WorkspaceFolderOfFile(fileName);
        return true;
    } catch (const std::exception& failure) {
        folder.clear();
        error = failure.what();
        return false;
    }
}

bool EnsureWorkspaceFolders(TForm1* form, std::string& folder, std::string& error) {
    if (!WorkspaceFolderOfCurrentFile(form, folder, error))
        return false;
    try {
        return EnsureWorkspaceFoldersAt(folder, error);
    } catch (const std::exception& failure) {
        error = failure.what();
        return false;
    }
}

bool WorkspaceFilePath(TForm1* form, const std::string& subfolder, const std::string& fileName,
                       std::string& path, std::string& error) {
    path.clear();
    std::string folder;
    if (!WorkspaceFolderOfCurrentFile(form, folder, error))
        return false;
    try {
        return WorkspaceFilePathIn(folder, subfolder, fileName, path, error);
    } catch (const std::exception& failure) {
        path.clear();
        error = failure.what();
        return false;
    }
}

// With no form the caption is only the version. With empty edits and no page, it reads "TESSORAL
// <version>  |  MiniPRESTO  |  source --  |  DM --  |  bins --  |  --".
std::string ExportCaptionText(TForm1* form, QWidget* page) {
    std::string text = std::string("TESSORAL ") + kTessoralVersion;
    if (!form)
        return text;
    const std::string fileName = EditText(form->edFileName);
    text += kSeparator;
    text += page ? TabCaption(page) : std::string("MiniPRESTO");
    text += kSeparator;
    text += OrDash(EditText(form->edPulsarName), "source --");
    text += "  |  DM " + OrDash(EditText(form->edDM), "--");
    text += "  |  bins " + OrDash(EditText(form->edProfileBins), "--");
    text += kSeparator;
    // find_last_of gives npos when there is no '/', and npos + 1 wraps to 0, so the whole name is
    // kept. "/data/b.fil" gives "b.fil".
    text += OrDash(fileName.substr(fileName.find_last_of('/') + 1), "--");
    return text;
}

// Whatever the label and bar show now is kept, for the destructor to put back.
TSaveProgressDisplay::TSaveProgressDisplay(QLabel* label, QProgressBar* bar) : label_(label), bar_(bar) {
    if (label_)
        caption_ = label_->text().toStdString();
    if (bar_)
        position_ = bar_->value();
}

TSaveProgressDisplay::~TSaveProgressDisplay() {
    if (label_) {
        label_->setText(QString::fromStdString(caption_));
        // repaint rather than update, so the change appears at once during a synchronous save.
        label_->repaint();
    }
    if (bar_) {
        bar_->setValue(position_);
        bar_->repaint();
    }
}

void TSaveProgressDisplay::Show(int position, const std::string& caption) {
    if (label_) {
        label_->setText(QString::fromStdString(caption));
        label_->repaint();
    }
    if (bar_) {
        bar_->setValue(position);
        bar_->repaint();
    }
}

void ShowWorkspaceMessage(const std::string& text) {
    platform::ShowMessage("Tessoral", text);
}

bool RunWorkspaceSave(
    TForm1& form, const std::string& path,
    const std::function<void(TSaveProgressDisplay& progress, TSaveButtonsDisabled& buttons)>& work,
    const std::string& savedText, const std::string& failedText) {
    bool saved = false;
    std::string error;
    {
        TSaveProgressDisplay progress(form.lblProgress, form.pbMiniPrestoProgress);
        TSaveButtonsDisabled buttons(&form);
        try {
            work(progress, buttons);
            saved = true;
        } catch (const std::exception& failure) {
            error = failure.what();
        }
    }
    if (saved) {
        form.RefreshArchiveStatus();
        ShowWorkspaceMessage(savedText + path);
    } else if (!error.empty()) {
        ShowWorkspaceMessage(failedText + error);
    }
    return saved;
}
