// The one form of a benchmark's goal line, which scripts/bench gathers into its closing summary:
//
//   GOAL | <what is measured> | <figure> | <relation> <target> | met
//   GOAL | <what is measured> | <figure> | <relation> <target> | MISSED
//
// The line starts with "GOAL | "; fields are separated by " | "; <what is measured> names the figure
// and its reference in words (no '|'); <figure> and <target> are numbers printed with %.4g, or "none"
// for a figure that could not be measured (always MISSED); <relation> is "<=" or ">=".
#pragma once

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

namespace tessoral_bench {

enum class TGoalRelation { AtMost, AtLeast };

// Prints the goal line and returns whether the goal was met. A non-finite figure counts as not
// measured.
inline bool PrintGoal(const std::string& what, double figure, TGoalRelation relation, double target) {
    const bool measured = std::isfinite(figure);
    const bool met = measured && (relation == TGoalRelation::AtMost ? figure <= target : figure >= target);
    char figureText[32] = "none";
    if (measured)
        std::snprintf(figureText, sizeof figureText, "%.4g", figure);
    std::printf("GOAL | %s | %s | %s %.4g | %s\n", what.c_str(), figureText,
                relation == TGoalRelation::AtMost ? "<=" : ">=", target, met ? "met" : "MISSED");
    std::fflush(stdout);
    return met;
}

inline bool PrintGoalAtMost(const std::string& what, double figure, double target) {
    return PrintGoal(what, figure, TGoalRelation::AtMost, target);
}

inline bool PrintGoalAtLeast(const std::string& what, double figure, double target) {
    return PrintGoal(what, figure, TGoalRelation::AtLeast, target);
}

// A figure that could not be measured.
inline constexpr double kNotMeasured = std::numeric_limits<double>::quiet_NaN();

} // namespace tessoral_bench
