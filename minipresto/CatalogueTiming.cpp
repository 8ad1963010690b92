// Step 2 of the workflow: the pulsar's period, DM, P1, PEPOCH and position from the local catalogue.
#include "minipresto/ControlWrites.h"
#include "minipresto/Miniprestocontroller.h"
#include "minipresto/TopocentricPrediction.h"
#include "minipresto/views/MemoReport.h"

#include "app/Formatting.h"
#include "app/NumberText.h"
#include "catalogue/AtnfLookup.h"
#include "platform/Dialogs.h"

namespace {

const char kBoxTitle[] = "Tessoral";
const char kNoValue[] = "--";
const char kUnknownVersion[] = "unknown";
// Searched for in the upper-cased error text, to tell a missing pulsar from any other lookup
// failure.
const char kNotFoundMarker[] = "OBJECT NOT FOUND IN THE ATNF PULSAR CATALOGUE";

// The name as typed, without the " (other name)" that a successful lookup appends to the edit.
std::string LookupName(const std::string& typed) {
    // Trimmed and cut at the first " (", for example "B0329+54 (J0332+5434)" gives "B0329+54".
    std::string name = Trim(typed);
    const std::size_t suffix = name.find(" (");
    if (suffix != std::string::npos && suffix > 0)
        name = Trim(name.substr(0, suffix));
    return name;
}

// Upper-cases only ASCII letters, so the name comparison does not depend on the locale.
std::string UpperCase(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

bool IsBlank(const std::string& text) {
    return Trim(text).empty();
}

// The hourglass for the one blocking lookup; the arrow comes back on every way out.
class WaitCursor {
public:
    explicit WaitCursor(TMPPageControls& controls) : controls_(controls) { controls_.SetWaitCursor(true); }
    ~WaitCursor() { controls_.SetWaitCursor(false); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    TMPPageControls& controls_;
};

} // namespace

// Wraps the local catalogue lookup. Only a lookup that requires timing updates the recorded
// catalogue version, to the version found or to unknown on failure. A position-only lookup leaves
// the version untouched.
bool TMiniPrestoController::LookupAtnfTiming(const std::string& name, bool requireTiming,
                                             bool requirePosition, std::string& catalogueName, double& p0Sec,
                                             double& dm, bool& hasP1, double& p1, bool& hasPEpoch,
                                             double& pepochMjd, std::string& rajText, std::string& decjText,
                                             double& raPacked, double& decPacked, std::string& error) {
    std::string version;
    const bool found =
        LookupLocalAtnfTiming(name, requireTiming, requirePosition, catalogueName, p0Sec, dm, hasP1, p1,
                              hasPEpoch, pepochMjd, rajText, decjText, raPacked, decPacked, error, &version);
    if (requireTiming)
        LookupCatalogueVersion = found ? version : kUnknownVersion;
    return found;
}

std::string TMiniPrestoController::AtnfVersionOrUnknown() const {
    return LookupCatalogueVersion.empty() ? std::string(kUnknownVersion) : LookupCatalogueVersion;
}

// Looks up the typed pulsar after clearing the previous catalogue timing. On success it fills the
// period, DM, P1 and search-range edits, rewrites the name with its catalogue name and discards
// any series built from the old values. On failure it reports whether the object was missing or
// the response unusable, and Build Time Series stays disabled.
void TMiniPrestoController::GetAtnfTiming() {
    if (!FileValid) {
        SetEnabled({btnGetATNF, btnBuildTimeSeries}, false);
        platform::ShowMessage(kBoxTitle,
                              "MiniPRESTO workflow:\n1. Open and validate a filterbank file first.\n"
                              "2. Then run Get ATNF Timing.\n3. Then Build Time Series.");
        SetText(lblProgress, "Step 1/3 required - open a filterbank file");
        return;
    }
    const std::string name = LookupName(TextOf(edPulsarName));
    if (name.empty()) {
        platform::ShowMessage(kBoxTitle, "Enter a pulsar name, for example B0329+54 or J0332+5434.");
        return;
    }

    // The previous timing is forgotten before the lookup, so a failed lookup cannot leave the last
    // pulsar's values in place.
    ForgetCatalogueTiming();
    SetText(edP1, kNoValue);
    SetText(edPEpoch, kNoValue);
    UpdatePeriodComparison();

    SetEnabled({btnBuildTimeSeries, btnOpenFil, btnGetATNF}, false);
    SetText(lblProgress, "Step 2/3 - reading local ATNF catalogue...");
    std::string catalogueName, rajText, decjText, error;
    double p0Sec = 0.0, dm = 0.0, p1 = 0.0, pepochMjd = 0.0, raPacked = 0.0, decPacked = 0.0;
    bool hasP1 = false, hasPEpoch = false, found = false;
    {
        // The scope ends the wait cursor before the buttons come back and before any message box
        // shows.
        WaitCursor hourglass(Controls());
        // Once, so that the status and the cursor are painted before the lookup blocks the thread.
        ProcessMessages();
        found = LookupAtnfTiming(name, true, false, catalogueName, p0Sec, dm, hasP1, p1, hasPEpoch, pepochMjd,
                                 rajText, decjText, raPacked, decPacked, error);
    }
    SetEnabled(btnOpenFil, true);
    SetEnabled(btnGetATNF, FileValid);

    if (!found) {
        const bool notFound = UpperCase(error).find(kNotFoundMarker) != std::string::npos;
        SetEnabled(btnBuildTimeSeries, false);
        SetText(lblProgress, notFound ? "Step 2/3 failed - ATNF object not found"
                                      : "Step 2/3 failed - ATNF response error");
        MemoReport memo(memoHeader);
        AppendReportSection(memo, "ATNF PULSAR CATALOGUE");
        AppendReportLine(memo, "Requested pulsar", name);
        AppendReportLine(memo, "Lookup status", notFound ? "OBJECT NOT FOUND" : "RESPONSE ERROR");
        if (!error.empty())
            memo.AddLine("Error: " + error);
        platform::ShowMessage(kBoxTitle, notFound ? "Pulsar '" + name +
                                                        "' was not found in the ATNF Pulsar Catalogue.\n"
                                                        "Check the B/J source name and try again."
                                                  : "ATNF returned a response, but the timing metadata could "
                                                    "not be used.\n\nDetails: " +
                                                        error);
        return;
    }

    TimingLoaded = true;
    RequestedPulsarName = name;
    CatalogueName = catalogueName;
    P0Sec = p0Sec;
    CatalogueDm = dm;
    HasP1 = hasP1;
    HasPEpoch = hasPEpoch;
    P1 = p1;
    PEpochMjd = pepochMjd;
    // The position is kept only when both coordinates are non-blank; otherwise all four position
    // fields are cleared together.
    HasPosition = !IsBlank(rajText) && !IsBlank(decjText);
    RajText = HasPosition ? rajText : std::string();
    DecjText = HasPosition ? decjText : std::string();
    RaPacked = HasPosition ? raPacked : 0.0;
    DecPacked = HasPosition ? decPacked : 0.0;

    SetText(edPeriodMs, FormatFixed(P0Sec * 1000.0, 8, 18));
    SetText(edDM, FormatFixed(CatalogueDm, 6, 18));
    SetText(edP1, HasP1 ? FormatScientific(P1, 16, 8) : std::string(kNoValue));
    if (!HasPEpoch)
        SetText(edPEpoch, kNoValue);
    UpdatePeriodComparison();
    // The search half-range is reset from the catalogue period, given in milliseconds.
    SetText(edSearchRangeMs, FormatFixed(DefaultSearchHalfRangeMs(P0Sec * 1000.0), 3, 12));

    // For example, typed "B0329+54" with catalogue name "J0332+5434" shows "B0329+54
    // (J0332+5434)", which LookupName strips again on the next lookup. A catalogue name equal to
    // the typed one, ignoring case, adds nothing.
    std::string displayName = name;
    if (!catalogueName.empty() && UpperCase(Trim(catalogueName)) != UpperCase(name))
        displayName += " (" + catalogueName + ")";
    // Raised only around the controller's own rewrite of the name and hint, so code that checks it
    // can tell this write from a user edit.
    MuteNameEvents = true;
    SetText(edPulsarName, displayName);
    SetHint(edPulsarName, displayName);
    if (edPulsarName)
        edPulsarName->SetShowHint(true);
    MuteNameEvents = false;

    // A series or fold from the earlier timing no longer matches the period and DM just written,
    // so it is discarded.
    if (SeriesBuilt || Folded || Searched)
        DiscardSeries();
    SetEnabled(btnBuildTimeSeries, FileValid);

    ReportAtnfTiming();
    MemoReport memo(memoHeader);
    AppendReportLine(memo, "ATNF lookup status", "OK - Period and DM loaded");
    SetText(lblProgress, "Step 2/3 complete - click Build Time Series (" + CatalogueName + ")");
}
