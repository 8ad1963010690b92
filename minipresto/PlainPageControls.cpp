/*
 * Stands in for window controls with plain records: each named control is created on first use and
 * kept in a map, and a name passed to Remove then reads as absent.
 */
#include "minipresto/PlainPageControls.h"

#include <algorithm>
#include <stdexcept>

std::string TMPPlainControl::Text() const {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i)
        text += (i ? "\n" : "") + lines[i];
    return text;
}

void TMPPlainControl::SetText(const std::string& text) {
    if (text != Text())
        ++textChanges;
    lines.clear();
    std::size_t start = 0;
    for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    // Empty text leaves no lines, while a trailing newline keeps an empty last line: "a\n" becomes
    // "a" and "", which Text joins back to "a\n".
    if (start < text.size() || !lines.empty())
        lines.push_back(text.substr(start));
}

void TMPPlainControl::SetRange(int low, int high) {
    minimum = low;
    // A high below low collapses the range to low, and the position is clamped into the new range.
    maximum = std::max(low, high);
    position = std::clamp(position, minimum, maximum);
}

void TMPPlainControl::SetPosition(int value) {
    position = std::clamp(value, minimum, maximum);
}

TMPControl* TMPPlainPageControls::Find(const std::string& name) {
    if (removed_.count(name))
        return nullptr;
    return &(*this)[name];
}

TMPPlainControl& TMPPlainPageControls::operator[](const std::string& name) {
    if (removed_.count(name))
        throw std::out_of_range("the page has no control " + name);
    std::unique_ptr<TMPPlainControl>& control = controls_[name];
    if (!control)
        control = std::make_unique<TMPPlainControl>();
    return *control;
}

void TMPPlainPageControls::Remove(const std::string& name) {
    removed_.insert(name);
}

bool TMPPlainPageControls::ObservatoryCoordinates(double& latitude, double& eastLongitude, double& altitude) {
    latitude = observatorySaved ? latitudeDeg : 0.0;
    eastLongitude = observatorySaved ? eastLongitudeDeg : 0.0;
    altitude = observatorySaved ? altitudeM : 0.0;
    return observatorySaved;
}
