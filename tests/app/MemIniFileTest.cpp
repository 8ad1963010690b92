/*
 * Tests TMemIniFile, an INI file held in memory. SetText parses text, ReadString, ValueExists and
 * SectionExists look entries up with names matched without regard to case, WriteString edits
 * entries, and Text writes the content back out. The written text starts with a BOM, uses CRLF
 * line ends and ends each section with a blank line.
 */
#include "app/MemIniFile.h"

#include <gtest/gtest.h>

namespace {

const std::string kBom = "\xEF\xBB\xBF";

// Sections appear in the order they were first written. "observatory"/"NAME" matches the existing
// entry and replaces its name spelling and value in place, while the section keeps its first
// spelling.
TEST(MemIniFile, WritesBomSectionsInFirstWrittenOrderAndCrLf) {
    TMemIniFile ini;
    ini.WriteString("Observatory", "Name", "Dwingeloo");
    ini.WriteString("Files", "LastOutputDirectory", "/home/obs/");
    ini.WriteString("Observatory", "AltitudeM", "12.000");
    ini.WriteString("observatory", "NAME", "Onsala");
    EXPECT_EQ(ini.Text(), kBom + "[Observatory]\r\nNAME=Onsala\r\nAltitudeM=12.000\r\n\r\n"
                                 "[Files]\r\nLastOutputDirectory=/home/obs/\r\n\r\n");
}

struct LineEndCase {
    const char* name;
    std::string text;
};

// Spaces around section names, keys and values are trimmed. Lines starting with ';' are comments,
// so ";Key=9" does not shadow "Key".
TEST(MemIniFile, ReadsAnyLineEndWithOrWithoutBom) {
    const LineEndCase cases[] = {
        {"CRLF with BOM", kBom + "[A]\r\nKey=1\r\nOther = two words \r\n"},
        {"LF", "[A]\nKey=1\nOther= two words\n"},
        {"CR, no final line end", "[A]\rKey=1\rOther=two words"},
        {"blank and comment lines",
         "\r\n; written by hand\r\n[ A ]\r\n\r\n;Key=9\r\n  Key  =  1  \r\nOther=two words\r\n"},
    };
    for (const LineEndCase& c : cases) {
        TMemIniFile ini;
        ini.SetText(c.text);
        EXPECT_EQ(ini.ReadString("a", "KEY", "?"), "1") << c.name;
        EXPECT_EQ(ini.ReadString("A", "other", "?"), "two words") << c.name;
        EXPECT_FALSE(ini.ValueExists("A", "Missing")) << c.name;
    }
}

// An empty value reads as "", not as the default. A line without '=' is not a value. With
// duplicate keys the first one wins. A line before any section is dropped from the output, while
// unreadable lines inside a section are kept.
TEST(MemIniFile, AbsentEntriesGiveTheDefaultAndEmptyValuesDoNot) {
    TMemIniFile ini;
    ini.SetText("Loose=dropped\r\n[Files]\r\nEmpty=\r\nNoEquals\r\nDup=first\r\nDup=second\r\n");
    EXPECT_EQ(ini.ReadString("Files", "Empty", "default"), "");
    EXPECT_EQ(ini.ReadString("Files", "Absent", "default"), "default");
    EXPECT_EQ(ini.ReadString("Other", "Empty", "default"), "default");
    EXPECT_EQ(ini.ReadString("Files", "NoEquals", "default"), "default");
    EXPECT_EQ(ini.ReadString("Files", "Dup", ""), "first");
    EXPECT_EQ(ini.ReadString("", "Loose", "default"), "default");
    EXPECT_TRUE(ini.SectionExists("FILES"));
    // What it could not interpret is written back unchanged, not lost.
    EXPECT_EQ(ini.Text(), kBom + "[Files]\r\nEmpty=\r\nNoEquals\r\nDup=first\r\nDup=second\r\n\r\n");
}

TEST(MemIniFile, NonAsciiNamesMatchWithoutRegardToCase) {
    TMemIniFile ini;
    ini.SetText(kBom + "[Observatory]\r\nNäme=Ondřejov\r\n");
    EXPECT_EQ(ini.ReadString("OBSERVATORY", "NÄME", ""), "Ondřejov");
}

// Without a BOM, the byte \xF6 is not valid UTF-8, so it is read as Latin-1 and returned as two
// UTF-8 bytes.
TEST(MemIniFile, TextWithoutBomThatIsNotUtf8IsLatin1) {
    TMemIniFile ini;
    ini.SetText("[Observatory]\r\nName=Bj\xF6rn\r\n");
    EXPECT_EQ(ini.ReadString("Observatory", "Name", ""), "Bj\xC3\xB6rn");
}

// Reading its own output must give the same text again.
TEST(MemIniFile, TextRoundTripsThroughItsOwnOutput) {
    TMemIniFile first;
    first.SetText("[B]\nx=1\n[A]\ny = 2\nz=\n");
    TMemIniFile second;
    second.SetText(first.Text());
    EXPECT_EQ(second.Text(), first.Text());
}

} // namespace
