// The ordered name=value list in which settings, records and sidecar fields are kept: the analysis
// controller fills one for the archive, the archive reads and writes its settings files and summaries
// with it. Names match without regard to (ASCII) letter case.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Equal texts, ASCII letter case aside.
bool SameText(const std::string& a, const std::string& b);
// The text with ASCII letters upper-cased.
std::string UpperAscii(std::string text);
// Lines split at CR LF, CR or LF; a line break at the end adds no empty line.
std::vector<std::string> SplitTextLines(const std::string& text);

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
