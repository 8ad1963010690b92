// The controller's records for the archive: the catalogue versions and the result and setting pairs
// that the archive view lists and Save all writes into the settings files.
#include "app/NameValueList.h"
#include "app/NumberText.h"
#include "minipresto/Miniprestocontroller.h"

namespace {

// Written in place of an empty build catalogue version.
const char kUnknown[] = "unknown";
// Digit settings for the number texts: tstart gets 12 decimals at precision 18, most doubles get
// 18 general digits, and the RFI block length and the masked percent get 15.
constexpr int kFixedPrecision = 18;
constexpr int kTstartDecimals = 12;
constexpr int kGeneralDigits = 18;
constexpr int kShortGeneralDigits = 15;

const char* YesNo(bool value) {
    return value ? "yes" : "no";
}

} // namespace

// The version stored when the current series was built (see DoBuildTimeSeries), not necessarily
// the one of the latest lookup.
std::string TMiniPrestoController::BuildCatalogueVersion() const {
    return SeriesCatalogueVersion.empty() ? kUnknown : SeriesCatalogueVersion;
}

// Sets each pair by key into the list. The availability flags read yes or no. The masked percent
// is masked over total cells, so 150 of 1000 gives 15, and it falls back to "0" when the build
// counted no cells.
void TMiniPrestoController::FillAnalysisSettings(NameValueList& list) const {
    list.Set("atnf_catalogue_version", BuildCatalogueVersion());
    list.Set("input_size_bytes", FormatInteger(FileSize));
    list.Set("tstart_mjd", FormatFixed(Header.tstart, kTstartDecimals, kFixedPrecision));
    list.Set("tsamp_seconds", FormatGeneral(Header.tsamp, kGeneralDigits));
    list.Set("source_raj", FormatGeneral(Header.src_raj, kGeneralDigits));
    list.Set("source_dej", FormatGeneral(Header.src_dej, kGeneralDigits));
    list.Set("actual_rfi_block_seconds", FormatGeneral(BuildInfo.Block_duration_s, kShortGeneralDigits));
    list.Set("time_series_ready", YesNo(SeriesBuilt));
    list.Set("fold_available", YesNo(!Profile.empty()));
    list.Set("search_available", YesNo(Searched));
    // Distribution 1 is reported as noise calibration and distribution 2 as phase scramble.
    list.Set("noise_calibration_available", YesNo(HasNullDistribution(1)));
    list.Set("phase_scramble_available", YesNo(HasNullDistribution(2)));
    list.Set("rfi_mask_available", YesNo(RfiAvailable));
    list.Set("search_centre_ms", FormatGeneral(SearchCentreMs, kGeneralDigits));
    list.Set("best_period_ms", FormatGeneral(BestPeriodMs, kGeneralDigits));
    list.Set("normalization_block_samples", FormatInteger(NormBlockSamples));
    list.Set("rfi_masked_percent", BuildInfo.total_cells > 0
                                       ? FormatGeneral(static_cast<double>(BuildInfo.masked_cells) * 100.0 /
                                                           static_cast<double>(BuildInfo.total_cells),
                                                       kShortGeneralDigits)
                                       : std::string("0"));
}
