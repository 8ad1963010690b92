// Text functions that the observation archive's summaries, readers and writers share: the
// name=value list of settings, records and sidecar fields, the line reader of a recording's JSON
// sidecar, CSV quoting, the UTF-8 text-file writer and the small "--" formatters. No state, no widgets:
// the window code reads its controls and hands their texts in.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// The text that stands for a missing or empty value in every archive summary, view and comparison.
inline constexpr char kMissingValue[] = "--";

// An ordered list of "name=value" lines. Names are the text before the first '=' and match without
// regard to (ASCII) case; setting a present name replaces its value where its line stands; setting an
// empty value removes the line, so no stored line has an empty value.
class NameValueList {
public:
    NameValueList() = default;
    // Lines split at CR LF, CR or LF, kept as they are (a trailing line break adds no empty line).
    explicit NameValueList(const std::string& text);

    void Set(const std::string& name, const std::string& value);
    // The value after the first '=' of the first line with this name; empty when there is none.
    std::string Value(const std::string& name) const;
    bool Has(const std::string& name) const;
    void Clear() { lines_.clear(); }

    std::size_t Count() const { return lines_.size(); }
    const std::vector<std::string>& Lines() const { return lines_; }
    static std::string NameOf(const std::string& line);
    static std::string ValueOf(const std::string& line);
    // Every line followed by CR LF.
    std::string Text() const;

private:
    std::ptrdiff_t IndexOf(const std::string& name) const;
    std::vector<std::string> lines_;
};

// Equal texts, ASCII letter case aside: the archive compares names and entries so.
bool SameText(const std::string& a, const std::string& b);
// The text with ASCII letters upper-cased.
std::string UpperAscii(std::string text);

// Removes every character of code 32 or below from both ends.
std::string TrimControl(const std::string& text);

// Reads a JSON sidecar line by line into `fields` as name or section.name = unquoted value. True when at
// least one field was recognised; false with `error` otherwise (the list keeps what it held when the
// file could not be read). Reads at most 16 MiB, refuses anything but a regular file.
bool ReadJsonSummaryFields(const std::string& path, NameValueList* fields, std::string& error);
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
