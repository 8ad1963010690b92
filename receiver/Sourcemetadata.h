// The source and observatory of a recording, as the ACQUISITION page takes them: the lookup name in
// the pulsar name field, the name shown after a lookup, the observatory's check and its settings
// values. The main window keeps the results as its members; the recording writes them into the
// filterbank header and the sidecar. Plain values, no widgets.
#pragma once

#include <string>
#include <vector>

// Typing this name (any case, blanks around) into the observatory name field shows the hidden pages.
inline constexpr const char* kReservedObservatoryName = "P4RLV_HXKM";
bool IsReservedObservatoryName(const std::string& text);

// The name to look up: the trimmed text, cut before a " (" that follows its first character
// ("B0531+21 (J0534+2200)" gives "B0531+21").
std::string SourceLookupName(const std::string& fieldText);
// The name to show after a lookup: the looked-up name, followed by " (" canonical ")" when the
// catalogue's name differs (both trimmed, compared in upper case).
std::string SourceDisplayName(const std::string& lookupName, const std::string& canonicalName);

struct TObservatory {
    std::string Name;
    double Latitude = 0.0;  // degrees, north positive
    double Longitude = 0.0; // degrees, east positive
    double Altitude = 0.0;  // metres
};

// Checks the four texts in order (reserved name, empty name, numbers, latitude, longitude, altitude;
// all bounds inclusive). True with `observatory` filled; false with the sentence in `message`.
bool ValidateObservatoryTexts(const std::string& name, const std::string& latitude,
                              const std::string& longitude, const std::string& altitude,
                              TObservatory& observatory, std::string& message);

// The settings section, its keys and the values written for an observatory (regional separator).
inline constexpr const char* kObservatorySection = "Observatory";
const std::vector<std::string>& ObservatorySettingKeys();
std::vector<std::string> ObservatorySettingValues(const TObservatory& observatory);
