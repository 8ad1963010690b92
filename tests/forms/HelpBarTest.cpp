/*
 * Drives the main window's bottom help bar through the MainWindowTest fixture: its layout at two
 * window sizes, the single non-modal release-notes window, opening the manual, the Exit button and
 * the update check. UrlCatcher is registered as the desktop's handler for file URLs, so clicking
 * Help records the URL instead of launching a viewer. Pointing that handler at a slot it lacks
 * stands for a desktop with no viewer. Dialogs() scripts the expected message boxes and records
 * what was shown, and LocalHttpServer answers the update request inside the test.
 */
#include "tests/forms/MainWindowFixture.h"

#include "forms/Form2.h"
#include "platform/Files.h"
#include "tests/support/LocalHttpServer.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTreeWidget>
#include <QUrl>
#include <cstdlib>

using namespace tessoral_test;
using platform::DialogResult;

namespace {

// Receives the URLs that the desktop would have opened.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // Every URL passed to Open, in the order the handler received them.
    QList<QUrl> urls;
public slots:
    // setUrlHandler names this method as a string, so it must stay a slot and keep the name Open.
    void Open(const QUrl& url) { urls.append(url); }
};

} // namespace

TEST_F(MainWindowTest, HelpBarSitsAtTheBottomAndExitKeepsItsDistanceToTheRightEdge) {
    TForm1& form = StartWithCatalogue();
    struct ButtonCase {
        QPushButton* button;
        const char* caption;
        QRect designGeometry;
    };
    // Geometries as designed for a help bar 1119 wide; widthChange below measures how far the bar
    // has grown beyond that.
    const ButtonCase buttons[] = {
        {form.BtnRevHistory, "Rev. History", QRect(10, 6, 108, 26)},
        {form.BtnHelp, "Help", QRect(124, 7, 88, 26)},
        {form.BtnCheckUpdates, "Check for updates", QRect(218, 6, 150, 26)},
        {form.Button1, "Exit", QRect(1029, 6, 80, 26)},
    };
    // At each size the bar must span the client area, be 40 high and touch its bottom edge.
    for (QSize size : {QSize(1119, 755), QSize(1400, 900)}) {
        form.resize(size);
        form.show();
        QApplication::processEvents();
        QWidget* client = form.centralWidget();
        EXPECT_EQ(form.PanelHelp->height(), 40);
        EXPECT_EQ(form.PanelHelp->width(), client->width());
        EXPECT_EQ(form.PanelHelp->geometry().bottom(), client->height() - 1);
        // For example, a panel 1400 wide gives widthChange 281, so Exit is expected at x 1029 +
        // 281 = 1310 while the other three buttons keep their x.
        const int widthChange = form.PanelHelp->width() - 1119;
        for (const ButtonCase& c : buttons) {
            SCOPED_TRACE(c.caption);
            EXPECT_EQ(c.button->text(), c.caption);
            // Only Exit is anchored to the right edge; the others keep their place on the left.
            const int shift = c.button == form.Button1 ? widthChange : 0;
            EXPECT_EQ(c.button->geometry(), c.designGeometry.translated(shift, 0));
        }
    }
}

TEST_F(MainWindowTest, RevHistoryTwiceShowsOneReleaseNotesWindow) {
    TForm1& form = StartWithCatalogue();
    QTest::mouseClick(form.BtnRevHistory, Qt::LeftButton);
    TForm2* notes = form.ReleaseNotesWindow;
    ASSERT_NE(notes, nullptr);
    // The second click must reuse the window kept in ReleaseNotesWindow rather than create another
    // TForm2 child.
    QTest::mouseClick(form.BtnRevHistory, Qt::LeftButton);
    EXPECT_EQ(form.ReleaseNotesWindow, notes);
    EXPECT_EQ(form.findChildren<TForm2*>().size(), 1);
    EXPECT_TRUE(notes->isVisible());
    EXPECT_FALSE(notes->isModal());
    EXPECT_EQ(notes->windowTitle(), "Form2");
    QTreeWidget* list = notes->ListView1;
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(list->headerItem()->text(0), "Date           ");
    EXPECT_EQ(list->headerItem()->text(1), "Change");
    EXPECT_EQ(list->topLevelItem(0)->text(1), "Release 1.0.0");
    EXPECT_EQ(list->topLevelItem(1)->text(0), "18 October 2026");
    EXPECT_EQ(list->topLevelItem(1)->text(1), "First release");
    EXPECT_EQ(list->columnWidth(0), 110);
    EXPECT_EQ(list->columnWidth(1), 800);
    EXPECT_EQ(list->geometry(), QRect(8, 8, 825, 446));
    EXPECT_EQ(notes->size(), QSize(840, 462));
    // Centred on the main window.
    const QPoint offset = notes->frameGeometry().center() - form.frameGeometry().center();
    // Two pixels either way allow for rounding of the two centre points.
    EXPECT_LE(std::abs(offset.x()), 2);
    EXPECT_LE(std::abs(offset.y()), 2);
    notes->close();
}

TEST_F(MainWindowTest, HelpOpensTheManualFromTheProgramFolder) {
    TForm1& form = StartWithCatalogue();
    UrlCatcher catcher;
    // The handler is removed right after the click, before any assertion can end the test, so
    // later tests get the default handling of file URLs.
    QDesktopServices::setUrlHandler("file", &catcher, "Open");
    QTest::mouseClick(form.BtnHelp, Qt::LeftButton);
    QDesktopServices::unsetUrlHandler("file");
    ASSERT_EQ(catcher.urls.size(), 1);
    // Not the current folder, which the desktop's launcher or a terminal sets as it likes.
    ASSERT_NE(QDir::current().absolutePath().toStdString(), program.Path());
    EXPECT_EQ(catcher.urls[0].toLocalFile().toStdString(), program.File("TessoralManual.pdf"));
}

TEST_F(MainWindowTest, HelpWithoutAViewerNamesTheManualInABoxAndTheLog) {
    TForm1& form = StartWithCatalogue();
    const std::string manual = program.File("TessoralManual.pdf");
    // A handler that cannot be called stands for a desktop that cannot open the document.
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler("file", &catcher, "NoSuchSlot");
    Dialogs().ExpectMessage(DialogResult::Ok);
    QTest::mouseClick(form.BtnHelp, Qt::LeftButton);
    QDesktopServices::unsetUrlHandler("file");
    ASSERT_EQ(Dialogs().Shown().size(), 1u);
    const platform::MessageRequest& box = Dialogs().Shown()[0].request;
    EXPECT_EQ(box.text, "Cannot open the manual: " + manual + "\nOpen it with a PDF viewer.");
    EXPECT_EQ(box.icon, platform::DialogIcon::Warning);
    // The log's last line ends with two blanks and the message, after the time stamp that LogLines
    // keeps.
    ASSERT_FALSE(LogLines().isEmpty());
    EXPECT_TRUE(LogLines().back().endsWith(QString::fromStdString("  Cannot open the manual: " + manual)))
        << LogLines().back().toStdString();
}

TEST_F(MainWindowTest, ExitClosesTheWindowLikeItsCloseBox) {
    TForm1& form = StartWithCatalogue();
    int closed = 0;
    QObject::connect(&form, &TForm1::Closed, [&closed] { ++closed; });
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    EXPECT_EQ(closed, 1);

    // While ArchiveState.Saving is set the click closes nothing and the count stays at one; the
    // flag is cleared again at the end.
    ArchiveState.Saving = true;
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    EXPECT_EQ(closed, 1);
    ArchiveState.Saving = false;
}

TEST_F(MainWindowTest, CheckForUpdatesShowsOnePlainBoxAndLeavesNoFile) {
    LocalHttpServer server;
    // Every request is answered with version 1.0.1, newer than the installed 1.0.0 in the expected
    // text.
    server.SetHandler([](const std::string&) { return HttpReply{200, "VERSION=1.0.1\r\n", ""}; });
    TForm1& form = StartWithCatalogue();
    // Points the check at the local server; this can only happen after Start, because the window
    // exists only from then.
    form.UpdateServerAddress = server.BaseAddress();
    Dialogs().ExpectMessage(DialogResult::Ok);
    QTest::mouseClick(form.BtnCheckUpdates, Qt::LeftButton);
    ASSERT_EQ(Dialogs().Shown().size(), 1u);
    const platform::MessageRequest& box = Dialogs().Shown()[0].request;
    EXPECT_EQ(box.icon, platform::DialogIcon::None);
    EXPECT_EQ(box.buttons, platform::DialogButtons::Ok);
    EXPECT_EQ(box.text,
              "A newer version of Tessoral is available.\n\nInstalled version: 1.0.0\nAvailable version: "
              "1.0.1\n\nPlease download it from:\nhttps://www.tessoral.example");
    // No Tessoral_version.txt may remain in the program folder after the check.
    EXPECT_FALSE(platform::FileExists(program.File("Tessoral_version.txt")));
    ASSERT_EQ(server.Requests().size(), 1u);
    // The single request must end in check= and exactly 17 digits, anchored at both ends, so no
    // other path or parameter may appear.
    EXPECT_TRUE(QString::fromStdString(server.Requests()[0])
                    .contains(QRegularExpression("^/tessoral_version\\.txt\\?check=\\d{17}$")))
        << server.Requests()[0];
}

#include "HelpBarTest.moc"
