// The manual and the README against the real window: every caption they print in bold is a caption
// the user can find, the pages hidden at start-up are named only where the manual says how to reveal
// them, and the archive is described where its files really lie.
#include "tests/forms/MainWindowFixture.h"

#include "receiver/Sourcemetadata.h"
#include "tests/manual/ManualText.h"

#include <QAbstractButton>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QRegularExpression>
#include <QSet>
#include <QTabWidget>

using namespace tessoral_test;

namespace {

// Bold spans of Markdown, with line breaks inside a span read as blanks.
QStringList BoldSpans(const QString& markdown) {
    QStringList spans;
    QRegularExpressionMatchIterator it = QRegularExpression("\\*\\*(.+?)\\*\\*",
        QRegularExpression::DotMatchesEverythingOption).globalMatch(markdown);
    while (it.hasNext())
        spans << it.next().captured(1).simplified();
    return spans;
}

// The text of one "## " chapter, up to the next chapter.
QString Chapter(const QString& markdown, const QString& heading) {
    const qsizetype start = markdown.indexOf("\n## " + heading);
    if (start < 0)
        return {};
    const qsizetype end = markdown.indexOf("\n## ", start + 1);
    return markdown.mid(start, end < 0 ? -1 : end - start);
}

// Every caption of the window, also those on hidden pages: button, label and group captions
// and the tabs of every page control.
QSet<QString> WindowCaptions(QWidget& window) {
    QSet<QString> captions;
    for (QAbstractButton* button : window.findChildren<QAbstractButton*>())
        captions << QString(button->text()).remove('&');
    for (QLabel* label : window.findChildren<QLabel*>())
        captions << label->text();
    for (QGroupBox* group : window.findChildren<QGroupBox*>())
        captions << group->title();
    for (QTabWidget* tabs : window.findChildren<QTabWidget*>())
        for (int i = 0; i < tabs->count(); ++i)
            captions << tabs->tabText(i);
    return captions;
}

QStringList HiddenTabs(QWidget& window) {
    QStringList hidden;
    for (QTabWidget* tabs : window.findChildren<QTabWidget*>())
        for (int i = 0; i < tabs->count(); ++i)
            if (!tabs->isTabVisible(i))
                hidden << tabs->tabText(i);
    return hidden;
}

class ManualTest : public MainWindowTest {};

} // namespace

TEST_F(ManualTest, BoldCaptionsAreTheWindowsOwn) {
    TForm1& form = StartWithCatalogue();
    const QSet<QString> captions = WindowCaptions(form);
    for (const char* path : {TESSORAL_MANUAL_SOURCE, TESSORAL_README}) {
        const QString text = ReadText(path);
        ASSERT_FALSE(text.isEmpty()) << path;
        for (const QString& span : BoldSpans(text))
            EXPECT_TRUE(captions.contains(span)) << path << ": **" << span.toStdString() << "**";
    }
}

TEST_F(ManualTest, HiddenPagesAreNamedWhereTheirRevealIsExplained) {
    TForm1& form = StartWithCatalogue();
    const QStringList hidden = HiddenTabs(form);
    ASSERT_EQ(hidden.size(), 4) << hidden.join(", ").toStdString();
    const QString manual = ReadText(TESSORAL_MANUAL_SOURCE);
    const QString service = Chapter(manual, "Service pages");
    ASSERT_FALSE(service.isEmpty());
    EXPECT_TRUE(service.contains(kReservedObservatoryName));
    for (const QString& page : hidden)
        EXPECT_TRUE(service.contains(page)) << page.toStdString();
    // A chapter a user reads before the analysis never sends them to a page they cannot see.
    const QString before = manual.left(manual.indexOf("\n## Analysing a recording"));
    for (const QString& page : hidden)
        EXPECT_FALSE(before.contains(page)) << page.toStdString();
}

TEST(Manual, TheAnalysisChapterWalksThroughTheSampleRecording) {
    const QString chapter = Chapter(ReadText(TESSORAL_MANUAL_SOURCE), "Analysing a recording: the MiniPRESTO page");
    ASSERT_FALSE(chapter.isEmpty());
    // The sample file it uses exists where it says.
    EXPECT_TRUE(chapter.contains("tests/data/filterbank/tutorial.fil"));
    EXPECT_TRUE(QFile::exists(QStringLiteral(TESSORAL_TEST_DATA "/filterbank/tutorial.fil")));
    for (const char* topic :
         {"### Step 1", "### Step 2", "### Step 3", "FALLBACK: searching around the entered nominal period",
          "P1", "MULTI-BIN", "RFI mitigation", "Save all results", "Analysis_Index.csv", "Archive.lock",
          "Archive_HashCache.ini", "Observation_Summary", "Preferred.txt", "OBSERVATION SUMMARY"})
        EXPECT_TRUE(chapter.contains(QString::fromUtf8(topic))) << topic;
}

TEST(Manual, TheReadmePutsTheLockAndIndexInEachObservationFolder) {
    const QString readme = ReadText(TESSORAL_README);
    const qsizetype perObservation = readme.indexOf("one folder per observation");
    ASSERT_GE(perObservation, 0);
    for (const char* file : {"`Archive.lock`", "`Analysis_Index.csv`"}) {
        const qsizetype at = readme.indexOf(QString::fromUtf8(file));
        ASSERT_GE(at, 0) << file;
        EXPECT_GT(at, perObservation) << file << " is described before the observation folders";
    }
    // The hash cache is the one archive file of the program folder itself.
    EXPECT_LT(readme.indexOf("`Archive_HashCache.ini`"), perObservation);
}
