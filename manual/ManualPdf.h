// Renders the user manual's Markdown into the PDF installed beside the program. The build runs it
// through the tessoral_manual_pdf tool; tests call it directly.
#pragma once

#include <QString>

// Writes `markdown` as an A4 PDF with the title `title` to `pdfPath`; false when the file cannot
// be written. Needs a QGuiApplication.
bool RenderManualPdf(const QString& markdown, const QString& title, const QString& pdfPath);
