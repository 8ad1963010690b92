// The analysis records read from the main window: the settings text gathered from the MiniPRESTO tab's
// controls and the run-settings snapshot that each analysis step records before it runs.
#pragma once

#include <string>
#include <utility>
#include <vector>

class TForm1;

// control.<name> lines of the MiniPRESTO tab: every named line edit, combo box and check box on it,
// in child order, with its text ("true"/"false" for a check box).
std::vector<std::pair<std::string, std::string>> MiniPrestoControlTexts(TForm1& form);
// Throws ArchiveError "Invalid RFI settings." and FileIdentityStamp's failures.
std::string BuildAnalysisSettingsText(TForm1& form);
// Nothing without an Analysis; on a failure RunSettings stays as it was and the error travels on.
void RecordRunSettings(TForm1& form, const std::string& operation);
