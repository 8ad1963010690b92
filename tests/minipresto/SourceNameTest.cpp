/*
 * Runs through a table of names and checks two things for each one: whether IsUsableSourceName
 * accepts it, and what TrimSourceName leaves. Blank names and the words unknown or none, in any
 * case and with whitespace around them, are refused. A longer name such as "unknown source" is
 * kept.
 */
#include "minipresto/SourceName.h"

#include <gtest/gtest.h>

namespace {

TEST(SourceName, UnknownAndNoneInAnyCaseAreNoName) {
    struct Case {
        const char* name;
        bool usable;
        const char* trimmed;
    };
    const Case cases[] = {
        {" unknown ", false, "unknown"},
        {"UNKNOWN", false, "UNKNOWN"},
        {"NONE", false, "NONE"},
        {"\tNone\r\n", false, "None"},
        {"", false, ""},
        {"   ", false, ""},
        {"B0329+54 ", true, "B0329+54"},
        {"P: 250.000000000000 ms, DM: 30.000", true, "P: 250.000000000000 ms, DM: 30.000"},
        {"unknown source", true, "unknown source"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsUsableSourceName(c.name), c.usable) << '"' << c.name << '"';
        EXPECT_EQ(TrimSourceName(c.name), c.trimmed) << '"' << c.name << '"';
    }
}

} // namespace
