// Text functions that the observation archive's summaries, readers and writers share: the
// name=value list of settings, records and sidecar fields, the line reader of a recording's JSON
// sidecar, CSV quoting, the UTF-8 text-file writer and the small "--" formatters. No state, no widgets:
// the window code reads its controls and hands their texts in.
#pragma once

#include "app/NameValueList.h"
#include "platform/Files.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The text that stands for a missing or empty value in every archive summary, view and comparison.
inline constexpr char kMissingValue[] = "--";

// Removes every character of code 32 or below from both ends.
std::string TrimControl(const std::string& text);

// Reads a JSON sidecar line by line into `fields` as name or section.name = unquoted value. True when at
// least one field was recognised; false with `error` otherwise (the list keeps what it held when the
// file could not be read). Reads at most 16 MiB, refuses anything but a regular file.
bool ReadJsonSummaryFields(const std::string& path, NameValueList* fields, std::string& error);
// The line grammar of the sidecar over bytes already read: clears `fields`, fills it and returns the
// number of recognised fields. `listing`, when given, receives one line per recognised line in file
// order: "" and "[SECTION]" for a section's opening, "Pretty label: value" for a field (indented by two
// blanks inside a section), also for a field whose empty value stored nothing.
int ParseJsonSummaryText(const std::string& bytes, NameValueList& fields,
                         std::vector<std::string>* listing = nullptr);
inline constexpr std::uint64_t kSidecarLimitBytes = 16u * 1024u * 1024u;
inline constexpr char kSidecarTooLarge[] = "JSON file is unexpectedly large (>16 MB).";
inline constexpr char kNoSidecarFields[] = "No TESSORAL JSON fields could be recognized.";
// The bytes of a sidecar: a regular file of 1 byte to 16 MiB, opened without blocking; false with the
// reader's message ("JSON file is empty.", kSidecarTooLarge, the open or read failure's).
bool ReadSidecarBytes(const std::string& path, std::string& bytes, std::string& error);
// What a bounded read of a sidecar gave, told as ReadSidecarBytes tells it: true for a file of 1 byte or
// more, else false with the reader's message.
bool SidecarBytesOutcome(platform::BoundedRead read, const std::string& path, int errorNumber,
                         const std::string& bytes, std::string& error);
// The sidecar's fields from its bytes (ParseJsonSummaryText): true when one or more was recognised,
// else false with kNoSidecarFields.
bool JsonSummaryFieldsOf(const std::string& bytes, NameValueList& fields, std::string& error);
// The text of one JSON value as it stands after a line's colon: quotes and escapes removed, \n and \r
// as " | ", \t as four blanks; numbers, true, false and null as written, less one trailing comma.
std::string JsonUnquote(const std::string& text);

// The stored value, or "--" when there is no list or the name has no value.
std::string ValueOrDash(const NameValueList* fields, const std::string& name);
// "start_utc" reads "Start utc".
std::string PrettyLabel(const std::string& name);

// One CSV field: in double quotes, inner double quotes doubled.
std::string CsvQuote(const std::string& text);
// Splits a two-field CSV line at its first comma outside double quotes; true when the key is not empty.
bool CsvSplitKeyValue(const std::string& line, std::string& key, std::string& value);

// Writes the text as it stands (UTF-8, no byte-order mark) to a created or truncated file. The folder
// must exist. False with the failure's text in `error`.
bool WriteUtf8File(const std::string& path, const std::string& text, std::string& error);

// The masked percentage of the RFI report's "Masked time-frequency cells" line, as shown, or "--".
// `memoLines` is null when there is no memo.
std::string RfiMaskedPercent(const std::vector<std::string>* memoLines);
// The trimmed text of a control, or "--" when there is no control or its trimmed text is empty.
std::string ControlTextOrDash(const std::optional<std::string>& controlText);
