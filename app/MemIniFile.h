// The settings file's in-memory INI form, read and written the way the toolkit's TMemIniFile does:
// "[Section]" lines, "key=value" entries, sections and keys matched without regard to case, entries kept
// in the order first written, names and values trimmed when read. Text is UTF-8 throughout.
#pragma once

#include <string>
#include <vector>

class TMemIniFile {
public:
    // Replaces the content with parsed file bytes: UTF-8 with or without byte-order mark (text that is
    // not UTF-8 and has no mark is taken as Latin-1), CR LF, LF or CR line ends. Lines before the first
    // section and comment lines (';') are dropped.
    void SetText(const std::string& bytes);
    // The whole file: byte-order mark, then each section's "[name]" line, its entries and an empty line,
    // every line ended by CR LF.
    std::string Text() const;

    bool SectionExists(const std::string& section) const;
    bool ValueExists(const std::string& section, const std::string& key) const;
    // The entry's value (possibly empty), or `defaultValue` when the section or key is absent.
    std::string ReadString(const std::string& section, const std::string& key,
                           const std::string& defaultValue) const;
    // Replaces the first matching entry in place or appends it; adds the section at the end if absent.
    void WriteString(const std::string& section, const std::string& key, const std::string& value);
    void Clear() { sections_.clear(); }

private:
    struct Entry {
        std::string key;
        std::string value;
        // A line without '=' is kept and written back as it was, but never matches a key.
        bool isEntry = true;
    };
    struct Section {
        std::string name;
        std::vector<Entry> entries;
    };
    const Section* FindSection(const std::string& name) const;
    const Entry* FindEntry(const std::string& section, const std::string& key) const;
    std::vector<Section> sections_;
};

// Reads `path` into `ini`. An absent file reads as empty and succeeds; any other read failure returns
// false with the errno and leaves `ini` empty.
bool LoadIniFile(const std::string& path, TMemIniFile& ini, int& errorNumber);
