// The archive panel and the OBSERVATION SUMMARY page's archive controls on the real window: each is shown
// inside its page at the design size and larger, so the user can reach it; ticking Preferred and saving
// marks the Analysis preferred in the observation's index.
#include "archive/ArchiveFiles.h"
#include "tests/archive/SaveAllWindowFixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

using namespace tessoral_test;

namespace {

// The fields of one line of the index, without their quotes (no field of these tests holds a comma or a
// quote of its own).
std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    std::string field;
    for (const char ch : line) {
        if (ch == '"')
            continue;
        if (ch == ',') {
            fields.push_back(field);
            field.clear();
        } else if (ch != '\r') {
            field += ch;
        }
    }
    fields.push_back(field);
    return fields;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (const char ch : text) {
        if (ch == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += ch;
        }
    }
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

void ExpectInside(const QWidget* control, const QWidget* page, const char* what) {
    ASSERT_NE(control, nullptr) << what;
    EXPECT_TRUE(control->isVisible()) << what;
    EXPECT_EQ(control->parentWidget(), page) << what;
    const QRect r = control->geometry();
    EXPECT_TRUE(page->rect().contains(r))
        << what << " at (" << r.x() << ", " << r.y() << ", " << r.width() << " x " << r.height()
        << ") outside its page of " << page->width() << " x " << page->height();
}

} // namespace

TEST_F(SaveAllWindow, ArchiveControlsStayInsideTheirPagesAndPreferredReachesTheIndex) {
    TForm1& form = Analysed();
    QWidget* summary = form.tsMiniJsonSummary;
    QLabel* commentCaption = nullptr;
    for (QLabel* label : summary->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
        if (label->text() == "Comment:")
            commentCaption = label;
    for (const QSize size : {QSize(TForm1Layout::kClientWidth, TForm1Layout::kClientHeight), QSize(1300, 850),
                             QSize(1600, 1000)}) {
        SCOPED_TRACE(std::to_string(size.width()) + " x " + std::to_string(size.height()));
        form.resize(size);
        form.PageControlMain->setCurrentWidget(form.tsMiniPresto);
        form.pcMiniPrestoAnalysis->setCurrentWidget(summary);
        QApplication::processEvents();
        ASSERT_EQ(form.size(), size);
        ExpectInside(ArchiveState.Panel, form.tsMiniPresto, "archive panel");
        ExpectInside(form.btnExportAll, ArchiveState.Panel, "Save all results");
        ExpectInside(ArchiveState.StatusLabel, ArchiveState.Panel, "status label");
        ExpectInside(form.btnOpenWorkspace, summary, "Open results folder");
        ExpectInside(form.lblWorkspacePath, summary, "observation folder");
        ExpectInside(commentCaption, summary, "Comment:");
        ExpectInside(ArchiveState.CommentMemo, summary, "comment memo");
        ExpectInside(ArchiveState.PreferredCheck, summary, "Preferred");
        ExpectInside(form.memoJsonSummary, summary, "summary memo");
        // Nothing covers the check box where the user clicks it.
        const QPoint centre = ArchiveState.PreferredCheck->geometry().center();
        EXPECT_EQ(summary->childAt(centre), ArchiveState.PreferredCheck);
    }

    // Ticked with the mouse where the page shows it, then saved.
    QCheckBox* preferred = ArchiveState.PreferredCheck;
    ASSERT_TRUE(preferred->isEnabled());
    QTest::mouseClick(preferred, Qt::LeftButton, {}, QRect(QPoint(), preferred->size()).center());
    ASSERT_TRUE(preferred->isChecked());
    EXPECT_TRUE(ArchiveState.Unsaved);
    const std::string saved = ClickSaveAll(form);
    EXPECT_EQ(saved, "All available results saved:\n" + ArchiveState.AnalysisFolder);

    const std::vector<std::string> index =
        Lines(ReadFileBytes(JoinPath(ArchiveState.ObservationFolder, "Analysis_Index.csv")));
    ASSERT_EQ(index.size(), 2u);
    const std::vector<std::string> header = Fields(index[0]);
    const std::vector<std::string> row = Fields(index[1]);
    const auto column = std::find(header.begin(), header.end(), "preferred");
    ASSERT_NE(column, header.end());
    ASSERT_EQ(row.size(), header.size());
    EXPECT_EQ(row[0], "Analysis_001_mitigation_off");
    EXPECT_EQ(row[static_cast<std::size_t>(column - header.begin())], "yes");
}
