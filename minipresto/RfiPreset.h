// The RFI presets: the item indices of the five RFI combo boxes of the RFI MITIGATION page turned into
// the settings of the next Build Time Series. Used by Step 3 and by the archive's settings text.
#pragma once

#include "minipresto/RfiSettings.h"

// False, leaving `settings` as it was, unless block is 0..4, strength 0..2, occupancy 0..4, broadband
// 0..5 and narrowband 0..4. Occupancy and narrowband are only checked: strength sets their values.
bool ResolveRfiPreset(TMPRfiSettings& settings, int block, int strength, int occupancy, int broadband,
                      int narrowband);
