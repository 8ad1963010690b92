// The "ATNF PULSAR CATALOGUE" section that records what Step 2 loaded: the catalogue's own values,
// not the edits, which the user may have changed since.
#include "minipresto/Miniprestocontroller.h"
#include "minipresto/MjdDateText.h"
#include "minipresto/TopocentricPrediction.h"
#include "minipresto/views/MemoReport.h"

#include "app/NumberText.h"

namespace {
// Placeholder for values the catalogue did not supply, so the P1 and PEPOCH lines keep their
// labels instead of showing numbers that were never loaded.
const char kNoValue[] = "--";
}

// Writes nothing unless timing was loaded. Every value comes from the controller's loaded
// catalogue fields, not from the edit boxes.
void TMiniPrestoController::ReportAtnfTiming() {
    if (!TimingLoaded)
        return;
    MemoReport memo(memoHeader);
    AppendReportSection(memo, "ATNF PULSAR CATALOGUE");
    AppendReportLine(memo, "ATNF catalogue version", AtnfVersionOrUnknown());
    AppendReportLine(memo, "Requested pulsar", RequestedPulsarName);
    AppendReportLine(memo, "ATNF alternate catalogue name", CatalogueName);
    AppendReportLine(memo, "ATNF P0 (s)", FormatFixed(P0Sec, 12, 18));
    AppendReportLine(memo, "ATNF P1 (s/s)", HasP1 ? FormatScientific(P1, 16, 8) : kNoValue);
    AppendReportLine(memo, "ATNF PEPOCH (MJD)", HasPEpoch ? FormatFixed(PEpochMjd, 6, 16) : kNoValue);
    // Both PEPOCH lines depend on HasPEpoch, so the MJD and the calendar date are shown or omitted
    // together.
    AppendReportLine(memo, "ATNF PEPOCH (calendar)", HasPEpoch ? FormatMjdAsUtc(PEpochMjd, false) : kNoValue);
    AppendReportLine(memo, "Nominal period loaded into MiniPresto (ms)", FormatFixed(P0Sec * 1000.0, 8, 18));
    AppendReportLine(memo, "ATNF DM (pc/cm^3)", FormatFixed(CatalogueDm, 6, 18));
    // The half-range is derived from the loaded period in milliseconds, so it matches the nominal
    // period line above.
    AppendReportLine(memo, "Automatic search +/- range (ms)",
                     FormatFixed(DefaultSearchHalfRangeMs(P0Sec * 1000.0), 3, 12));
    AppendReportLine(memo, "Catalogue source", "CSIRO / ATNF Pulsar Catalogue");
}
