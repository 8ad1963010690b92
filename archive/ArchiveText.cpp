/*
 * Text helpers for the archive's sidecar and CSV files. Reading runs ReadSidecarBytes, a bounded
 * read whose outcome becomes a user sentence, then JsonSummaryFieldsOf, which parses the JSON
 * summary line by line into a NameValueList; ReadJsonSummaryFields chains the two. CSV quoting and
 * key/value splitting pair with each other, and the display helpers fall back to kMissingValue.
 */
#include "archive/ArchiveText.h"

#include "platform/Files.h"
#include "platform/SystemError.h"

#include <QString>

namespace {

// Every byte up to 32 counts, which covers space, tab, CR and LF; UTF-8 sequence bytes are above
// 127 and are kept.
bool IsBlankOrControl(char c) {
    return static_cast<unsigned char>(c) <= 32;
}

bool IsQuoted(const std::string& text) {
    return text.size() >= 2 && text.front() == '"' && text.back() == '"';
}

// Outer quotes off, every doubled quote made one.
std::string CsvUnquote(const std::string& text) {
    if (!IsQuoted(text))
        return text;
    std::string inner = text.substr(1, text.size() - 2);
    std::string result;
    // Example: inner a""b gives a"b; a lone quote is copied as it stands.
    for (std::size_t i = 0; i < inner.size(); ++i) {
        result += inner[i];
        if (inner[i] == '"' && i + 1 < inner.size() && inner[i + 1] == '"')
            ++i;
    }
    return result;
}

} // namespace

std::string TrimControl(const std::string& text) {
    std::size_t first = 0;
    std::size_t last = text.size();
    // Trims from both ends; text that is all blanks or controls comes back empty.
    while (first < last && IsBlankOrControl(text[first]))
        ++first;
    while (last > first && IsBlankOrControl(text[last - 1]))
        --last;
    return text.substr(first, last - first);
}

std::string JsonUnquote(const std::string& text) {
    std::string value = TrimControl(text);
    // One trailing comma of a JSON member is dropped. Unquoted values such as numbers or true come
    // back trimmed.
    if (!value.empty() && value.back() == ',')
        value = TrimControl(value.substr(0, value.size() - 1));
    if (!IsQuoted(value))
        return value;
    std::string result;
    const std::size_t end = value.size() - 1;
    for (std::size_t i = 1; i < end; ++i) {
        char c = value[i];
        // The escape's second character must lie inside the quotes; a backslash just before the
        // closing quote is copied literally.
        if (c == '\\' && i + 1 < end) {
            char next = value[i + 1];
            if (next == '"' || next == '\\') {
                result += next;
                ++i;
                continue;
            }
            if (next == 'n' || next == 'r') {
                result += " | ";
                ++i;
                continue;
            }
            if (next == 't') {
                result += "    ";
                ++i;
                continue;
            }
        }
        result += c;
    }
    return result;
}

int ParseJsonSummaryText(const std::string& bytes, NameValueList& fields, std::vector<std::string>* listing) {
    // Not a full JSON parser: it expects one member per line. The list is cleared first, so a
    // failed parse leaves it empty.
    fields.Clear();
    std::string section;
    int recognised = 0;
    for (const std::string& raw : SplitTextLines(bytes)) {
        std::string line = TrimControl(raw);
        if (line.empty() || line == "{" || line == "}")
            continue;
        // Only a "}," line ends a section; a bare "}" is skipped without clearing it.
        if (line == "},") {
            section.clear();
            continue;
        }
        // The first ':' splits key from value, so a value may itself contain ':'.
        std::size_t colon = line.find(':');
        if (colon == std::string::npos || colon == 0)
            continue;
        std::string key = TrimControl(line.substr(0, colon));
        if (!IsQuoted(key))
            continue;
        key = key.substr(1, key.size() - 2);
        std::string valueText = TrimControl(line.substr(colon + 1));
        // "key": { opens a section whose members are stored as section.key; the listing gets a
        // blank line, then [SECTION] in upper case.
        if (valueText == "{" || valueText == "{,") {
            section = key;
            if (listing)
                listing->insert(listing->end(), {std::string(), "[" + UpperAscii(section) + "]"});
            continue;
        }
        const std::string value = JsonUnquote(valueText);
        fields.Set(section.empty() ? key : section + "." + key, value);
        // Section members are indented two spaces in the listing.
        if (listing)
            listing->push_back((section.empty() ? "" : "  ") + PrettyLabel(key) + ": " + value);
        // Counts stored members only; section headings are not counted.
        ++recognised;
    }
    return recognised;
}

bool SidecarBytesOutcome(platform::BoundedRead read, const std::string& path, int errorNumber,
                         const std::string& bytes, std::string& error) {
    switch (read) {
    case platform::BoundedRead::Done:
        break;
    // Missing and OpenFailed give the same sentence, with the system's text for errorNumber.
    case platform::BoundedRead::Missing:
    case platform::BoundedRead::OpenFailed:
        error = "Cannot open file \"" + path + "\". " + platform::SystemErrorMessage(errorNumber);
        return false;
    case platform::BoundedRead::NotRegular:
        error = "JSON file is not a regular file: " + path;
        return false;
    case platform::BoundedRead::TooLarge:
        error = kSidecarTooLarge;
        return false;
    case platform::BoundedRead::ReadFailed:
        error = "Cannot read file \"" + path + "\". " + platform::SystemErrorMessage(errorNumber);
        return false;
    }
    // A complete read of zero bytes also fails, so true always means non-empty bytes.
    if (bytes.empty()) {
        error = "JSON file is empty.";
        return false;
    }
    return true;
}

bool ReadSidecarBytes(const std::string& path, std::string& bytes, std::string& error) {
    error.clear();
    int errorNumber = 0;
    const platform::BoundedRead read =
        platform::ReadFileBounded(path, kSidecarLimitBytes, bytes, errorNumber);
    return SidecarBytesOutcome(read, path, errorNumber, bytes, error);
}

bool JsonSummaryFieldsOf(const std::string& bytes, NameValueList& fields, std::string& error) {
    // Zero members, as with "{}", counts as failure.
    if (ParseJsonSummaryText(bytes, fields) > 0)
        return true;
    error = kNoSidecarFields;
    return false;
}

bool ReadJsonSummaryFields(const std::string& path, NameValueList* fields, std::string& error) {
    error.clear();
    // A null list is refused before the file is opened; the && below parses only after a
    // successful read.
    if (!fields) {
        error = "Internal JSON-field list is not available.";
        return false;
    }
    std::string bytes;
    return ReadSidecarBytes(path, bytes, error) && JsonSummaryFieldsOf(bytes, *fields, error);
}

std::string ValueOrDash(const NameValueList* fields, const std::string& name) {
    if (!fields)
        return kMissingValue;
    std::string value = fields->Value(name);
    // A null list and an empty value both show kMissingValue.
    return value.empty() ? std::string(kMissingValue) : value;
}

std::string PrettyLabel(const std::string& name) {
    // Example: "peak_snr" becomes "Peak snr"; only the first code point is changed.
    QString label = QString::fromStdString(name).replace('_', ' ');
    if (label.isEmpty())
        return std::string();
    // The first character may be a surrogate pair; upper-case the whole first code point.
    const int firstLength = label.at(0).isHighSurrogate() && label.size() > 1 ? 2 : 1;
    return (label.left(firstLength).toUpper() + label.mid(firstLength)).toStdString();
}

std::string CsvQuote(const std::string& text) {
    std::string quoted = "\"";
    // Always quotes, doubling each quote: a"b becomes "a""b", which CsvSplitKeyValue reads back.
    for (char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

bool CsvSplitKeyValue(const std::string& line, std::string& key, std::string& value) {
    key.clear();
    value.clear();
    bool inQuotes = false;
    std::size_t split = std::string::npos;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"') {
            // Inside quotes a doubled quote is one literal character and does not end the quoted
            // part.
            if (inQuotes && i + 1 < line.size() && line[i + 1] == '"')
                ++i;
            else
                inQuotes = !inQuotes;
        } else if (line[i] == ',' && !inQuotes) {
            split = i;
            break;
        }
    }
    // Example: "a,b",c gives key a,b and value c. No comma outside quotes returns false, as does
    // an empty key, whose value is still set.
    if (split == std::string::npos)
        return false;
    key = CsvUnquote(TrimControl(line.substr(0, split)));
    value = CsvUnquote(TrimControl(line.substr(split + 1)));
    return !key.empty();
}

bool WriteUtf8File(const std::string& path, const std::string& text, std::string& error) {
    error.clear();
    int errorNumber = 0;
    // The error sentence carries the path and the system's text for the failure.
    if (!platform::WriteWholeFile(path, text, errorNumber)) {
        error = "Cannot write file \"" + path + "\". " + platform::SystemErrorMessage(errorNumber);
        return false;
    }
    return true;
}

std::string RfiMaskedPercent(const std::vector<std::string>* memoLines) {
    if (!memoLines)
        return kMissingValue;
    for (const std::string& line : *memoLines) {
        // Returns the trimmed text between the first '(' and the next '% ' of the first usable
        // matching line. Example: "Masked time-frequency cells: 120 (3.5 %)" gives 3.5. A line
        // with no '(' or nothing before '%' is skipped and later lines are tried.
        if (line.find("Masked time-frequency cells") == std::string::npos)
            continue;
        std::size_t open = line.find('(');
        if (open == std::string::npos)
            continue;
        std::size_t percent = line.find('%', open + 1);
        if (percent == std::string::npos || percent == open + 1)
            continue;
        return TrimControl(line.substr(open + 1, percent - open - 1));
    }
    return kMissingValue;
}

std::string ControlTextOrDash(const std::optional<std::string>& controlText) {
    // An absent text and a text that trims to empty both give kMissingValue.
    if (!controlText)
        return kMissingValue;
    std::string text = TrimControl(*controlText);
    return text.empty() ? std::string(kMissingValue) : text;
}
