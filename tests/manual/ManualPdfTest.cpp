// The user manual: its Markdown covers the first steps, renders into a PDF of several A4 pages,
// and the build leaves that PDF where the install step picks it up.
#include "manual/ManualPdf.h"

#include "tests/manual/ManualText.h"
#include "tests/support/TempFolder.h"

#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <gtest/gtest.h>

using namespace tessoral_test;

namespace {

// Page objects of a PDF (the page tree node is "/Type /Pages").
int PdfPages(const QByteArray& pdf) {
    return static_cast<int>(QString::fromLatin1(pdf).count(QRegularExpression("/Type\\s*/Page[^s]")));
}

} // namespace

TEST(Manual, CoversTheFirstSteps) {
    const QString markdown = ReadText(TESSORAL_MANUAL_SOURCE);
    ASSERT_FALSE(markdown.isEmpty());
    for (const char* heading :
         {"## First step: the catalogue", "## Second step: the observatory", "## Fourth step: the receiver",
          "## Fifth step: a first short recording", "## Sixth step: checking the file"})
        EXPECT_TRUE(markdown.contains(QString::fromUtf8(heading))) << heading;
    // The buttons it names are the window's own captions.
    for (const char* caption : {"**Update ATNF**", "**Save Observatory**", "**Get Pulsar RAJ/DECJ**",
                                "**Start Band Watch**", "**START OBSERVATION**", "**CHECK .FIL**"})
        EXPECT_TRUE(markdown.contains(QString::fromUtf8(caption))) << caption;
}

TEST(Manual, RendersIntoAPdfOfSeveralPages) {
    TempFolder folder;
    const QString path = QString::fromStdString(folder.File("manual.pdf"));
    ASSERT_TRUE(RenderManualPdf(ReadText(TESSORAL_MANUAL_SOURCE), "Tessoral user manual", path));
    QFile pdf(path);
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    const QByteArray bytes = pdf.readAll();
    EXPECT_TRUE(bytes.startsWith("%PDF-"));
    EXPECT_GE(PdfPages(bytes), 2);
    EXPECT_FALSE(RenderManualPdf("# x", "x", QString::fromStdString(folder.File("missing/manual.pdf"))));
}

TEST(Manual, TheBuildRendersTheInstalledPdf) {
    QFile pdf(QString::fromUtf8(TESSORAL_MANUAL_PDF));
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly)) << TESSORAL_MANUAL_PDF;
    EXPECT_TRUE(pdf.readAll().startsWith("%PDF-"));
}
