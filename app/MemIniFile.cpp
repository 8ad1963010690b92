/*
 * Parses settings text into an ordered vector of sections, each holding an ordered vector of
 * entries, and writes it back out. SetText first turns the bytes into UTF-8 and then fills
 * sections_ line by line. Text() serialises that vector with a byte-order mark and CR LF line
 * ends. Reads go through FindSection and FindEntry, which both return the first case-insensitive
 * match in file order. WriteString uses the same first-match rule, so a write changes the block
 * that a later read finds.
 */
#include "app/MemIniFile.h"

#include "platform/Files.h"

#include <QString>
#include <cerrno>

namespace {

// The UTF-8 byte-order mark: SetText strips it when present and Text() always writes it first.
const std::string kUtf8Bom = "\xEF\xBB\xBF";
const char* const kLineEnd = "\r\n";

// Space and every control byte count as blank; bytes of multi-byte UTF-8 sequences are 0x80 or
// above and are never trimmed.
bool IsTrimmed(char c) {
    return static_cast<unsigned char>(c) <= 0x20;
}

std::string Trim(const std::string& text) {
    std::size_t first = 0, last = text.size();
    while (first < last && IsTrimmed(text[first]))
        ++first;
    while (last > first && IsTrimmed(text[last - 1]))
        --last;
    return text.substr(first, last - first);
}

bool IsAscii(const std::string& text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

bool SameName(const std::string& a, const std::string& b) {
    // Pure-ASCII names are compared by folding A-Z by hand without building QStrings, so "Main"
    // matches "MAIN"; any non-ASCII byte sends both names through Qt's Unicode case-insensitive
    // compare.
    if (IsAscii(a) && IsAscii(b)) {
        if (a.size() != b.size())
            return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            char x = a[i], y = b[i];
            if (x >= 'A' && x <= 'Z')
                x = static_cast<char>(x - 'A' + 'a');
            if (y >= 'A' && y <= 'Z')
                y = static_cast<char>(y - 'A' + 'a');
            if (x != y)
                return false;
        }
        return true;
    }
    return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0;
}

// Checks only the byte pattern: the lead byte gives a length of 1 to 4, and each following byte
// must be 10xxxxxx. For example, a lone Latin-1 "é" (0xE9) reads as a 3-byte lead with nothing
// valid after it and fails.
bool IsValidUtf8(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        std::size_t length = lead < 0x80           ? 1
                             : (lead >> 5) == 0x6  ? 2
                             : (lead >> 4) == 0xE  ? 3
                             : (lead >> 3) == 0x1E ? 4
                                                   : 0;
        if (length == 0 || i + length > text.size())
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        }
        i += length;
    }
    return true;
}

// Latin-1 byte values equal their code points, so each byte from 0x80 up becomes two bytes: 0xE9
// gives 0xC3 0xA9. Twice the input size is the most the result can need.
std::string Latin1ToUtf8(const std::string& text) {
    std::string utf8;
    utf8.reserve(text.size() * 2);
    for (char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            utf8 += c;
        } else {
            utf8 += static_cast<char>(0xC0 | (byte >> 6));
            utf8 += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return utf8;
}

} // namespace

void TMemIniFile::SetText(const std::string& bytes) {
    sections_.clear();
    std::string text;
    // With the mark, the rest is taken as UTF-8 unchecked; without it, the whole text is validated
    // and converted if it fails.
    if (bytes.compare(0, kUtf8Bom.size(), kUtf8Bom) == 0)
        text = bytes.substr(kUtf8Bom.size());
    else
        text = IsValidUtf8(bytes) ? bytes : Latin1ToUtf8(bytes);

    Section* current = nullptr;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = Trim(text.substr(start, end - start));
        // A CR LF pair is stepped over as one break; at the end of the text, start passes size()
        // and the loop stops.
        start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);

        // Blank and ';' lines are not stored, so Text() never writes them back.
        if (line.empty() || line[0] == ';')
            continue;
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            // A repeated section is kept as its own block, as the toolkit does; lookups find the first.
            sections_.push_back({Trim(line.substr(1, line.size() - 2)), {}});
            current = &sections_.back();
            continue;
        }
        // Lines before the first section header have nowhere to go and are dropped.
        if (!current)
            continue;
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos)
            current->entries.push_back({line, "", false});
        else
            current->entries.push_back({Trim(line.substr(0, equals)), Trim(line.substr(equals + 1)), true});
    }
}

// An empty object yields just the byte-order mark.
std::string TMemIniFile::Text() const {
    std::string text = kUtf8Bom;
    for (const Section& section : sections_) {
        text += "[" + section.name + "]" + kLineEnd;
        for (const Entry& entry : section.entries)
            text += (entry.isEntry ? entry.key + "=" + entry.value : entry.key) + kLineEnd;
        text += kLineEnd;
    }
    return text;
}

const TMemIniFile::Section* TMemIniFile::FindSection(const std::string& name) const {
    for (const Section& section : sections_) {
        if (SameName(section.name, name))
            return &section;
    }
    return nullptr;
}

bool TMemIniFile::SectionExists(const std::string& section) const {
    return FindSection(section) != nullptr;
}

const TMemIniFile::Entry* TMemIniFile::FindEntry(const std::string& section, const std::string& key) const {
    if (const Section* found = FindSection(section)) {
        for (const Entry& entry : found->entries) {
            if (entry.isEntry && SameName(entry.key, key))
                return &entry;
        }
    }
    return nullptr;
}

bool TMemIniFile::ValueExists(const std::string& section, const std::string& key) const {
    return FindEntry(section, key) != nullptr;
}

std::string TMemIniFile::ReadString(const std::string& section, const std::string& key,
                                    const std::string& defaultValue) const {
    const Entry* entry = FindEntry(section, key);
    return entry ? entry->value : defaultValue;
}

void TMemIniFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
    Section* target = nullptr;
    for (Section& candidate : sections_) {
        if (SameName(candidate.name, section)) {
            target = &candidate;
            break;
        }
    }
    if (!target) {
        sections_.push_back({section, {}});
        target = &sections_.back();
    }
    for (Entry& entry : target->entries) {
        if (entry.isEntry && SameName(entry.key, key)) {
            // The key takes the caller's spelling of letter case.
            entry.key = key;
            entry.value = value;
            return;
        }
    }
    target->entries.push_back({key, value, true});
}

// The object is cleared first, so a failed read leaves it empty; a missing file (ENOENT) also
// returns true with it empty.
bool LoadIniFile(const std::string& path, TMemIniFile& ini, int& errorNumber) {
    ini.Clear();
    std::string bytes;
    if (!platform::ReadWholeFile(path, bytes, errorNumber))
        return errorNumber == ENOENT;
    ini.SetText(bytes);
    return true;
}
