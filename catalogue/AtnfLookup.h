// Finds one pulsar of the local catalogue file by its J or B name: position, timing and the
// catalogue's version. Used by the acquisition page (position) and the analysis page (timing).
#pragma once

#include <string>

// `name` may be in any case and carry a suffix beginning with " (" (as in "B0531+21 (J0534+2200)").
// Returns true when one row matches and every required value is valid; otherwise false with the
// user's text in `errorText`. Never throws. Texts are UTF-8. `catalogueVersion`, when given, is
// "unknown" unless the lookup succeeds.
bool LookupLocalAtnfTiming(const std::string& name, bool requireTiming, bool requirePosition,
                           std::string& canonicalName, double& p0, double& dm, bool& p1Available, double& p1,
                           bool& pepochAvailable, double& pepoch, std::string& rajText, std::string& decjText,
                           double& rajPacked, double& decjPacked, std::string& errorText,
                           std::string* catalogueVersion = nullptr);
