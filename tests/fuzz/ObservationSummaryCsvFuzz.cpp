// Any bytes as an observation summary CSV that COMPARE OBSERVATIONS loads (the list keeps its rules and a
// row always has fifteen non-empty cells), and as a caption that the summary writes: whatever the text,
// the CSV reads back to one row per key with the caption on one line.
#include "archive/ArchiveText.h"
#include "archive/ComparedObservation.h"
#include "archive/ObservationSummary.h"
#include "tests/fuzz/FuzzCheck.h"

#include <cstdint>
#include <string>

using tessoral_fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    NameValueList fields;
    ParseObservationSummaryCsv(bytes, fields);
    Check(fields.Count() <= SplitTextLines(bytes).size());
    for (const std::string& line : fields.Lines())
        Check(line.find('=') != std::string::npos);
    const std::vector<std::string> cells = CompareCells(FileNamePart(bytes), fields, false);
    Check(cells.size() == static_cast<std::size_t>(kCompareColumnCount));
    for (const std::string& cell : cells)
        Check(!cell.empty());

    TObservationSummaryInputs page;
    page.PulsarName = bytes;
    page.Chi2 = bytes;
    const TObservationSummaryTexts texts = BuildObservationSummary(page);
    Check(SplitTextLines(texts.Report).size() == static_cast<std::size_t>(kObservationReportLines));
    const std::vector<std::string> rows = SplitTextLines(texts.Csv);
    Check(rows.size() == static_cast<std::size_t>(kObservationCsvRows));
    NameValueList back;
    ParseObservationSummaryCsv(texts.Csv, back);
    Check(back.Count() == rows.size());
    Check(back.Value("format") == kObservationSummaryFormat);
    const std::string caption = SingleLineValue(ControlTextOrDash(bytes));
    Check(back.Value("source") == caption && back.Value("chi2") == caption);
    return 0;
}
