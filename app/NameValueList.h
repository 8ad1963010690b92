// The ordered name=value list in which settings, records and sidecar fields are kept: the analysis
// controller fills one for the archive, the archive reads and writes its settings files and summaries
// with it. Names match without regard to (ASCII) letter case.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

// Equal texts, ASCII letter case aside.
bool SameText(const std::string& a, const std::string& b);
// The text with ASCII letters upper-cased.
std::string UpperAscii(std::string text);
// Lines split at CR LF, CR or LF; a line break at the end adds no empty line.
std::vector<std::string> SplitTextLines(const std::string& text);

// An ordered list of "name=value" lines. Names are the text before the first '=' and match without
// regard to (ASCII) case; setting a present name replaces its value where its first line stands; setting
// an empty value removes that line, so no line stored by Set has an empty value. A name is found through
// an index in constant time, so a reader that stores a field per line of a large file stays linear.
class NameValueList {
public:
    NameValueList() = default;
    // Lines split at CR LF, CR or LF, kept as they are (a trailing line break adds no empty line); of
    // lines that share a name, the first is the one found.
    explicit NameValueList(const std::string& text);

    void Set(const std::string& name, const std::string& value);
    // The value after the first '=' of the first line with this name; empty when there is none.
    std::string Value(const std::string& name) const;
    bool Has(const std::string& name) const;
    void Clear();

    std::size_t Count() const { return lines_.size() - removedCount_; }
    const std::vector<std::string>& Lines() const;
    static std::string NameOf(const std::string& line);
    static std::string ValueOf(const std::string& line);
    // Every line followed by CR LF.
    std::string Text() const;

private:
    static constexpr std::size_t kNoLine = static_cast<std::size_t>(-1);
    // The lines of one name, linked in list order through nextSameName_.
    struct NameLines {
        std::size_t first;
        std::size_t last;
    };

    void Append(std::string line);
    void RemoveFirstOf(std::unordered_map<std::string, NameLines>::iterator name);
    // Drops the removed lines' places; the index is renumbered to match.
    void Compact() const;

    // A removed line keeps its place until the next compaction, so a removal costs no shift of the
    // lines after it; Lines() compacts first, Count() and Text() skip them.
    mutable std::vector<std::string> lines_;
    mutable std::vector<std::size_t> nextSameName_;
    mutable std::vector<bool> removed_;
    mutable std::size_t removedCount_ = 0;
    // Upper-cased name -> its lines.
    mutable std::unordered_map<std::string, NameLines> names_;
};
