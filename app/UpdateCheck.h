// The update check behind "Check for updates": fetch the maker's version file, find its VERSION=
// line and compare it with the installed version. Plain logic; the help bar shows the result.
#pragma once

#include "platform/Clock.h"

#include <optional>
#include <string>

// No update server is published yet: this placeholder never resolves, so the check reports its
// connection error. Tests point the window's UpdateServerAddress at a local server.
inline constexpr char kUpdateServerAddress[] = "https://updates.tessoral.example";
inline constexpr char kVersionFilePath[] = "/tessoral_version.txt";
inline constexpr char kVersionFileName[] = "Tessoral_version.txt";

// "yyyymmddhhnnsszzz" of a local time: makes every request distinct so that no cache answers it.
std::string UpdateCheckStamp(const platform::BrokenDownTime& localTime);

// Server base + "/tessoral_version.txt?check=" + stamp.
std::string UpdateCheckAddress(const std::string& serverBase, const std::string& stamp);

// The value of the first line that, trimmed, begins with "VERSION=", itself trimmed; nothing when no
// line matches or the first matching line has an empty value. Reads UTF-8 (with or without
// byte-order mark) and UTF-16 with a byte-order mark.
std::optional<std::string> FindPublishedVersion(const std::string& fileBytes);

// Runs the whole check: downloads the version file to `programFolder`/Tessoral_version.txt, reads it,
// compares and removes it again. Returns the text of the box to show; never throws.
std::string CheckForUpdates(const std::string& serverBase, const std::string& programFolder,
                            const std::string& stamp, const std::string& installedVersion);
