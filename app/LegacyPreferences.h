// The one-time offer at start-up to import an older per-user "Tessoral.ini" (in the roaming
// application-data folder) into the program folder, and the byte comparison that guards it.
#pragma once

#include <string>

// Runs once per start, before the observatory is loaded. Asks only while the program folder has no
// settings file and an old one exists; Yes copies and verifies it (and offers to delete the old file),
// No records LegacyImport=Declined so the offer is not repeated. Shows its own message boxes.
void MigrateLegacyPreferences();

// True when both files have the same size and the same bytes. Throws std::runtime_error with the
// user's text when either file cannot be opened or read.
bool FilesIdentical(const std::string& firstPath, const std::string& secondPath);
