/*
 * Keeps name=value lines in a vector, with a hash index from each upper-cased name to the first
 * and last line of that name. A per-line link, nextSameName_, chains the lines of one name in list
 * order. Set rewrites the first line of a name or appends a new one. An empty value removes that
 * first line: it is marked removed and the index moves on along the chain. Removed places remain
 * until Compact renumbers everything; Lines() compacts first, and removals compact once enough
 * places pile up.
 */
#include "app/NameValueList.h"

#include <utility>

namespace {

// Removed places are dropped once they outnumber the lines kept (and are not a handful), so removals
// stay constant time on average and memory stays within twice the list.
constexpr std::size_t kRemovedBeforeCompaction = 64;

} // namespace

// Example: "a\n\nb" gives "a", "", "b", and "a\r\nb\r" gives "a", "b", because a break at the end
// leaves start at size().
std::vector<std::string> SplitTextLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '\r' || text[i] == '\n') {
            lines.push_back(text.substr(start, i - start));
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            start = ++i;
        } else {
            ++i;
        }
    }
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

bool SameText(const std::string& a, const std::string& b) {
    // Upper-casing only changes ASCII letters, so the size check rules out most mismatches before
    // any copies are made.
    return a.size() == b.size() && UpperAscii(a) == UpperAscii(b);
}

std::string UpperAscii(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

NameValueList::NameValueList(const std::string& text) {
    for (std::string& line : SplitTextLines(text))
        Append(std::move(line));
}

// A line without '=' is a name in full, with an empty value.
std::string NameValueList::NameOf(const std::string& line) {
    return line.substr(0, line.find('='));
}

std::string NameValueList::ValueOf(const std::string& line) {
    std::size_t equals = line.find('=');
    return equals == std::string::npos ? std::string() : line.substr(equals + 1);
}

void NameValueList::Append(std::string line) {
    const std::size_t index = lines_.size();
    const std::string key = UpperAscii(NameOf(line));
    lines_.push_back(std::move(line));
    nextSameName_.push_back(kNoLine);
    removed_.push_back(false);
    // A new name starts with first and last at this line; an existing one links its previous last
    // line to this one.
    auto [name, added] = names_.try_emplace(key, NameLines{index, index});
    if (!added) {
        nextSameName_[name->second.last] = index;
        name->second.last = index;
    }
}

void NameValueList::RemoveFirstOf(std::unordered_map<std::string, NameLines>::iterator name) {
    const std::size_t index = name->second.first;
    removed_[index] = true;
    ++removedCount_;
    // Swapping with an empty string frees the line's storage while its place stays.
    std::string().swap(lines_[index]);
    if (nextSameName_[index] == kNoLine)
        names_.erase(name);
    else
        name->second.first = nextSameName_[index];
    // For example, with 65 removed places and 60 live lines, the next removal compacts.
    if (removedCount_ > kRemovedBeforeCompaction && removedCount_ > Count())
        Compact();
}

// It is const so that Lines() const can call it; the members it rewrites are mutable for this.
void NameValueList::Compact() const {
    if (removedCount_ == 0)
        return;
    std::vector<std::size_t> newIndex(lines_.size(), kNoLine);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (removed_[i])
            continue;
        newIndex[i] = kept;
        if (kept != i) {
            lines_[kept] = std::move(lines_[i]);
            nextSameName_[kept] = nextSameName_[i];
        }
        ++kept;
    }
    lines_.resize(kept);
    nextSameName_.resize(kept);
    removed_.assign(kept, false);
    removedCount_ = 0;
    // A kept line never links to a removed one: only the first line of a name is ever removed.
    for (std::size_t& next : nextSameName_)
        if (next != kNoLine)
            next = newIndex[next];
    // first and last always point at live lines, since removal only ever advances first.
    for (auto& [key, name] : names_) {
        name.first = newIndex[name.first];
        name.last = newIndex[name.last];
    }
}

void NameValueList::Set(const std::string& name, const std::string& value) {
    // A name holding '=' finds no line (no line's name holds one) and so is always added, as a line
    // that then reads back under the text before its first '='.
    auto found = names_.find(UpperAscii(name));
    // Only the first line of the name goes, so with "A=1" and "a=2", Set("A", "") leaves
    // Value("A") returning "2".
    if (value.empty()) {
        if (found != names_.end())
            RemoveFirstOf(found);
        return;
    }
    if (found != names_.end())
        lines_[found->second.first] = name + "=" + value;
    else
        Append(name + "=" + value);
}

std::string NameValueList::Value(const std::string& name) const {
    auto found = names_.find(UpperAscii(name));
    return found == names_.end() ? std::string() : ValueOf(lines_[found->second.first]);
}

bool NameValueList::Has(const std::string& name) const {
    return names_.find(UpperAscii(name)) != names_.end();
}

void NameValueList::Clear() {
    lines_.clear();
    nextSameName_.clear();
    removed_.clear();
    removedCount_ = 0;
    names_.clear();
}

const std::vector<std::string>& NameValueList::Lines() const {
    Compact();
    return lines_;
}

// Removed places are skipped here without compacting, unlike Lines().
std::string NameValueList::Text() const {
    std::string text;
    for (std::size_t i = 0; i < lines_.size(); ++i)
        if (!removed_[i])
            text += lines_[i] + "\r\n";
    return text;
}
