// The settings file "Tessoral.ini" in the program folder: its path, the one-value reader, the in-memory
// reading used at start-up and the only writer of values (locked, verified, atomic). Sections in use:
// Files, MiniPRESTO, Observatory, Settings.
#pragma once

#include "app/MemIniFile.h"

#include <string>
#include <vector>

std::string SettingsFilePath();

// The whole settings file as an in-memory INI object, without a lock; empty when the file is absent or
// unreadable. Start-up reads several values from one such reading.
TMemIniFile ReadSettingsFile();

// One value, or `defaultValue` when the file, the section or the key is absent. Never fails.
std::string ReadSettingString(const std::string& section, const std::string& key,
                              const std::string& defaultValue);

// Sets keys[i] to values[i] for i < count in `section`, keeping every other entry of the file. Takes the
// lock file (settings path + ".lock", refused at once while another writer holds it), writes a temporary
// "tsi" file in the same folder, reads it back and compares each value, then moves it over the settings
// file. True with `message` empty on success; false with the user's message ("Cannot save preferences
// to:" ...) on any failure, the old file then left exactly as it was and no temporary file behind.
// A value that cannot survive the round trip (a line break, blanks at either end) fails verification.
bool WriteSettingStrings(const std::string& section, const std::vector<std::string>& keys,
                         const std::vector<std::string>& values, int count, std::string& message);
