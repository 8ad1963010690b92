#include "app/NameValueList.h"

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
    return a.size() == b.size() && UpperAscii(a) == UpperAscii(b);
}

std::string UpperAscii(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

NameValueList::NameValueList(const std::string& text) : lines_(SplitTextLines(text)) {}

std::string NameValueList::NameOf(const std::string& line) {
    return line.substr(0, line.find('='));
}

std::string NameValueList::ValueOf(const std::string& line) {
    std::size_t equals = line.find('=');
    return equals == std::string::npos ? std::string() : line.substr(equals + 1);
}

std::ptrdiff_t NameValueList::IndexOf(const std::string& name) const {
    for (std::size_t i = 0; i < lines_.size(); ++i)
        if (SameText(NameOf(lines_[i]), name))
            return static_cast<std::ptrdiff_t>(i);
    return -1;
}

void NameValueList::Set(const std::string& name, const std::string& value) {
    std::ptrdiff_t index = IndexOf(name);
    if (value.empty()) {
        if (index >= 0)
            lines_.erase(lines_.begin() + index);
        return;
    }
    if (index >= 0)
        lines_[static_cast<std::size_t>(index)] = name + "=" + value;
    else
        lines_.push_back(name + "=" + value);
}

std::string NameValueList::Value(const std::string& name) const {
    std::ptrdiff_t index = IndexOf(name);
    return index < 0 ? std::string() : ValueOf(lines_[static_cast<std::size_t>(index)]);
}

bool NameValueList::Has(const std::string& name) const {
    return IndexOf(name) >= 0;
}

std::string NameValueList::Text() const {
    std::string text;
    for (const std::string& line : lines_)
        text += line + "\r\n";
    return text;
}
