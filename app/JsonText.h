// JSON value texts for the recording's JSON sidecar: strings, booleans, numbers and time stamps.
// Numbers and stamps always use '.', '-', 'T' and ':' whatever the regional settings.
#pragma once

#include <string>

// The text with JSON escapes, without quotes. Works on UTF-8 bytes: only bytes below 32, '"' and '\\'
// change; every other byte, '/' and all non-ASCII text included, is copied.
std::string JsonEscapeString(const std::string& text);
std::string JsonQuote(const std::string& text);
std::string JsonBool(bool value);

// 15 significant digits, fixed notation from 0.0001 to below 1E15 in magnitude, else "1.5E-7" style;
// trailing zeros dropped. NaN and infinities give null, so the sidecar stays valid JSON.
std::string JsonNumber(double value);

// null for a date value of 0 or less (or one outside the years 100-9999); otherwise the quoted stamp
// "2026-10-18T14:05:09.250" (local) or "2026-10-18T14:05:09.250Z" (UTC).
std::string JsonLocalTime(double localDateValue);
std::string JsonUtcTime(double utcDateValue);
