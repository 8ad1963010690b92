/*
 * Renders Markdown into an A4 portrait PDF by printing a text document to a PDF writer. Success is
 * then judged only by whether a non-empty file exists at the path.
 */
#include "manual/ManualPdf.h"

#include <QFile>
#include <QFont>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextDocument>

bool RenderManualPdf(const QString& markdown, const QString& title, const QString& pdfPath) {
    constexpr int kResolutionDpi = 300;
    constexpr qreal kMarginMm = 20.0;
    constexpr int kBodyPoints = 10;
    QPdfWriter writer(pdfPath);
    writer.setTitle(title);
    writer.setCreator(QStringLiteral("Tessoral"));
    // At 300 dpi, the 210 mm page minus two 20 mm margins leaves 170 mm of text width, about 2008
    // device pixels.
    writer.setResolution(kResolutionDpi);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                     QMarginsF(kMarginMm, kMarginMm, kMarginMm, kMarginMm),
                                     QPageLayout::Millimeter));
    QTextDocument document;
    document.setDefaultFont(QFont(QStringLiteral("DejaVu Sans"), kBodyPoints));
    document.setMarkdown(markdown);
    document.print(&writer);
    // The writer reports nothing; a PDF that did not reach the disk shows as a missing or empty file.
    QFile written(pdfPath);
    return written.exists() && written.size() > 0;
}
