/*
 * Implements the source-name and observatory helpers. Names are trimmed and compared in upper case
 * through Upper. ValidateObservatoryTexts fills a TObservatory step by step and stops at the first
 * rule that fails. The settings functions return keys and formatted values in matching order.
 * Apart from the static key list, no state is kept.
 */
#include "receiver/Sourcemetadata.h"

#include "app/Formatting.h"
#include "receiver/Receiverconfig.h"

#include <algorithm>
#include <cctype>

namespace {

// All four limits are inclusive, because the checks below reject only values strictly outside
// them.
constexpr double kLatitudeLimit = 90.0;
constexpr double kLongitudeLimit = 180.0;
constexpr double kLowestAltitude = -500.0;
constexpr double kHighestAltitude = 10000.0;

// Each char goes through unsigned char, so std::toupper gets a valid argument for bytes above 127.
std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

} // namespace

bool IsReservedObservatoryName(const std::string& text) {
    // Trimming and upper-casing let any case, with blanks around it, match the constant.
    return Upper(TrimBlanks(text)) == kReservedObservatoryName;
}

std::string SourceLookupName(const std::string& fieldText) {
    std::string name = TrimBlanks(fieldText);
    // The search starts after the first character, so the cut always keeps at least one character.
    // "J0437-4715 (note)" is cut at index 10 and gives "J0437-4715"; a "(" with no blank before it
    // is kept.
    const std::size_t suffix = name.find(" (", 1);
    if (suffix != std::string::npos)
        name = TrimBlanks(name.substr(0, suffix));
    return name;
}

std::string SourceDisplayName(const std::string& lookupName, const std::string& canonicalName) {
    const std::string name = TrimBlanks(lookupName);
    const std::string canonical = TrimBlanks(canonicalName);
    // With an empty catalogue name, or one that equals the lookup name apart from case ("crab"
    // against "Crab"), only the lookup name is shown.
    if (!canonical.empty() && Upper(canonical) != Upper(name))
        return name + " (" + canonical + ")";
    return name;
}

bool ValidateObservatoryTexts(const std::string& name, const std::string& latitude,
                              const std::string& longitude, const std::string& altitude,
                              TObservatory& observatory, std::string& message) {
    message.clear();
    // Fields are written as checks pass, so on false `observatory` may already hold the new name
    // and some parsed numbers.
    observatory.Name = TrimBlanks(name);
    if (IsReservedObservatoryName(observatory.Name)) {
        message = "Restore the actual observatory name before saving or recording.";
        return false;
    }
    if (observatory.Name.empty()) {
        message = "Observatory name is empty.";
        return false;
    }
    // ParseFloatInvariant throws ConversionError. Catching it here keeps the function from
    // throwing, and the first unparsable text stops the remaining parses.
    try {
        observatory.Latitude = ParseFloatInvariant(latitude);
        observatory.Longitude = ParseFloatInvariant(longitude);
        observatory.Altitude = ParseFloatInvariant(altitude);
    } catch (const ConversionError& error) {
        message = std::string("Invalid observatory coordinate: ") + error.what();
        return false;
    }
    if (observatory.Latitude < -kLatitudeLimit || observatory.Latitude > kLatitudeLimit) {
        message = "Latitude must be between -90 and +90 degrees.";
        return false;
    }
    if (observatory.Longitude < -kLongitudeLimit || observatory.Longitude > kLongitudeLimit) {
        message = "Longitude must be between -180 and +180 degrees. Use positive values east of Greenwich.";
        return false;
    }
    if (observatory.Altitude < kLowestAltitude || observatory.Altitude > kHighestAltitude) {
        message = "Altitude must be between -500 and 10000 metres.";
        return false;
    }
    return true;
}

const std::vector<std::string>& ObservatorySettingKeys() {
    // Built once on first use. The key order must match the value order in
    // ObservatorySettingValues.
    static const std::vector<std::string> keys = {"Name", "LatitudeDeg", "LongitudeEastDeg", "AltitudeM"};
    return keys;
}

std::vector<std::string> ObservatorySettingValues(const TObservatory& observatory) {
    // Angles are written with eight decimals and altitude with three.
    return {observatory.Name, FormatFloat("0.00000000", observatory.Latitude),
            FormatFloat("0.00000000", observatory.Longitude), FormatFloat("0.000", observatory.Altitude)};
}
