/*
 * Checks reading and writing of the local catalogue text. A table of files runs through
 * ParseLocalAtnfCatalog, and each refused file must give its exact sentence. Other tests cover
 * which version line wins, that the output catalogue is reset, and that CRLF and LF files give the
 * same result. SerializeCatalog's exact text and its locale-independent row count are checked, and
 * its output is read back through the parser. The last tests cover LoadLocalAtnfText's path, its
 * unchanged bytes, its size bounds and its error texts.
 */
#include "catalogue/LocalAtnfCatalog.h"
#include "catalogue/AtnfError.h"
#include "tests/catalogue/CatalogueTestRows.h"
#include "tests/support/TempFolder.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using TessoralAtnf::Catalog;
using TessoralAtnf::Row;

constexpr char kUnrecognized[] = "Unrecognized local ATNF file format. Rebuild using Update ATNF.";
constexpr char kAfterTrailer[] = "Unexpected content after catalogue trailer.";
constexpr char kInvalidRow[] = "Invalid catalogue row.";
constexpr char kNoName[] = "Catalogue row has no pulsar name.";
constexpr char kNoRowCount[] = "Catalogue trailer has no row count.";
// One sentence covers a missing or empty version, no rows, a trailer count different from the row
// count, and a missing trailer.
constexpr char kIncomplete[] = "Incomplete local catalogue or missing version. Rebuild using Update ATNF.";
// The same sentence is given for an empty file and for a FIFO, not only for a file over 64 MiB.
constexpr char kSizeInvalid[] = "ATNF file size is invalid (limit 64 MiB).";

// Eight tab-separated fields in file column order; Crab builds the same row field by field, so
// parsed rows compare equal to it.
constexpr char kCrabLine[] =
    "J0534+2200\tB0531+21\t05:34:31.973\t+22:00:52.06\t0.033\t4.2e-13\t48442.5\t56.77";
constexpr char kVelaLine[] = "J0835-4510\tB0833-45\t08:35:20.6\t-45:10:34.8\t0.089\t1.25e-13\t51559\t67.97";

using catalogue_test::MakeRow;

Row Crab() {
    return MakeRow(
        {"J0534+2200", "B0531+21", "05:34:31.973", "+22:00:52.06", "0.033", "4.2e-13", "48442.5", "56.77"});
}

Row Vela() {
    return MakeRow(
        {"J0835-4510", "B0833-45", "08:35:20.6", "-45:10:34.8", "0.089", "1.25e-13", "51559", "67.97"});
}

// A file with the marker and the given further lines, each ended by LF.
std::string File(const std::vector<std::string>& lines) {
    // The marker must be exactly this line. A trailing blank, another format number, a byte-order
    // mark or a leading empty line each give kUnrecognized.
    std::string text = "# TESSORAL_ATNF 1\n";
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

struct ParseCase {
    const char* name;
    std::string text;
    // When message is set, the parse must fail with exactly this sentence.
    const char* message; // nullptr: the parse succeeds
};

TEST(ParseLocalAtnfCatalog, RefusesMalformedFilesWithTheirSentence) {
    const std::string version = "# CATALOGUE_VERSION 2.6";
    // Fields split on any run of blanks, so an 8-field line with spaces parses. Only the first
    // word after END counts, and the trailer's final LF may be missing. After the trailer only
    // empty or lone-CR lines are allowed. A negative count gives kIncomplete, while a bare sign or
    // an overflowing count gives kNoRowCount.
    const ParseCase cases[] = {
        {"two rows", File({version, kCrabLine, kVelaLine, "# END 2"}), nullptr},
        {"empty text", "", kUnrecognized},
        {"byte-order mark", "\xEF\xBB\xBF" + File({version, kCrabLine, "# END 1"}), kUnrecognized},
        {"empty line first", "\n" + File({version, kCrabLine, "# END 1"}), kUnrecognized},
        {"blank after marker", "# TESSORAL_ATNF 1 \n" + version + "\n" + kCrabLine + "\n# END 1\n",
         kUnrecognized},
        {"other format version", "# TESSORAL_ATNF 2\n" + version + "\n" + kCrabLine + "\n# END 1\n",
         kUnrecognized},
        {"no rows", File({version, "# END 0"}), kIncomplete},
        {"count above rows", File({version, kCrabLine, kVelaLine, "# END 3"}), kIncomplete},
        {"count below rows", File({version, kCrabLine, kVelaLine, "# END 1"}), kIncomplete},
        {"no trailer", File({version, kCrabLine}), kIncomplete},
        {"no version line", File({kCrabLine, "# END 1"}), kIncomplete},
        {"version without word", File({"# CATALOGUE_VERSION \t", kCrabLine, "# END 1"}), kIncomplete},
        {"version prefix without blank", File({"# CATALOGUE_VERSION", kCrabLine, "# END 1"}), kIncomplete},
        {"trailer prefix without blank", File({version, kCrabLine, "# END1"}), kIncomplete},
        {"negative count", File({version, kCrabLine, "# END -1"}), kIncomplete},
        {"trailer word after count", File({version, kCrabLine, kVelaLine, "# END 2 rows"}), nullptr},
        {"trailer without number", File({version, kCrabLine, "# END "}), kNoRowCount},
        {"trailer with a word", File({version, kCrabLine, "# END one"}), kNoRowCount},
        {"trailer with a sign only", File({version, kCrabLine, "# END +"}), kNoRowCount},
        {"trailer count overflows", File({version, kCrabLine, "# END 99999999999999999999999"}), kNoRowCount},
        {"seven words",
         File({version, "J0534+2200 B0531+21 05:34:31.973 +22:00:52.06 0.033 4.2e-13 48442.5", "# END 1"}),
         kInvalidRow},
        {"nine words", File({version, std::string(kCrabLine) + "\textra", "# END 1"}), kInvalidRow},
        {"blanks between fields",
         File({version, "  J0534+2200 B0531+21  05:34:31.973 +22:00:52.06 0.033 4.2e-13 48442.5 56.77 ",
               "# END 1"}),
         nullptr},
        {"only a B name", File({version, "*\tB0531+21\t*\t*\t*\t*\t*\t*", "# END 1"}), nullptr},
        {"no name", File({version, "*\t*\t05:34:31.973\t*\t0.033\t*\t*\t*", "# END 1"}), kNoName},
        {"empty and CR lines after trailer", File({version, kCrabLine, "# END 1", "", "\r", ""}), nullptr},
        {"comment after trailer", File({version, kCrabLine, "# END 1", "# note"}), kAfterTrailer},
        {"second trailer", File({version, kCrabLine, "# END 1", "# END 1"}), kAfterTrailer},
        {"row after trailer", File({version, kCrabLine, "# END 1", kVelaLine}), kAfterTrailer},
        {"blank line after trailer", File({version, kCrabLine, "# END 1", " "}), kAfterTrailer},
        {"comments and empty lines among rows",
         File({version, "", "# note", kCrabLine, "#", "\r", "# END 1"}), nullptr},
        {"no LF after trailer", File({version, kCrabLine}) + "# END 1", nullptr},
        {"only the marker", "# TESSORAL_ATNF 1", kIncomplete},
    };
    for (const ParseCase& c : cases) {
        // A fresh catalogue and message for each case, so no result carries over from the case
        // before.
        Catalog catalog;
        std::string message;
        bool parsed = ParseLocalAtnfCatalog(c.text, catalog, message);
        if (c.message) {
            EXPECT_FALSE(parsed) << c.name;
            EXPECT_EQ(message, c.message) << c.name;
        } else {
            EXPECT_TRUE(parsed) << c.name << ": " << message;
            // message starts empty and a successful parse leaves it alone, as the next test shows
            // with "kept".
            EXPECT_EQ(message, "") << c.name;
        }
    }
}

TEST(ParseLocalAtnfCatalog, ReadsVersionRowsAndTheFirstWordOfVersionAndCount) {
    // Of two version lines the later wins, and only its first word is taken, so "2.5 beta" gives
    // "2.5".
    std::string text = File({"# CATALOGUE_VERSION 1.0", "# CATALOGUE_VERSION 2.5 beta", kCrabLine,
                             "*\tB0531+21\t*\t*\t*\t*\t*\t*", "# END 2 rows"});
    Catalog catalog;
    // The stale version and row must be replaced, not added to.
    catalog.version = "stale";
    catalog.rows.push_back(Vela());
    std::string message = "kept";
    ASSERT_TRUE(ParseLocalAtnfCatalog(text, catalog, message));
    EXPECT_EQ(message, "kept");
    EXPECT_EQ(catalog.version, "2.5");
    ASSERT_EQ(catalog.rows.size(), 2u);
    EXPECT_EQ(catalog.rows[0], Crab());
    // MakeRow fills the fields it is not given with "*", which matches the parsed "*" fields.
    EXPECT_EQ(catalog.rows[1], MakeRow({"*", "B0531+21"}));
}

TEST(ParseLocalAtnfCatalog, ResetsTheCatalogueBeforeAFailure) {
    Catalog catalog;
    catalog.version = "stale";
    catalog.rows.push_back(Vela());
    std::string message;
    // Even an empty text, refused at once, must clear the stale version and rows.
    EXPECT_FALSE(ParseLocalAtnfCatalog("", catalog, message));
    EXPECT_EQ(catalog.version, "");
    EXPECT_TRUE(catalog.rows.empty());
}

TEST(ParseLocalAtnfCatalog, CrlfLineEndsGiveTheSameCatalogue) {
    // The trailing "" adds an empty line after the trailer, which becomes a lone CR line in the
    // CRLF copy.
    std::string lf = File({"# CATALOGUE_VERSION 2.6", "# comment", kCrabLine, kVelaLine, "# END 2", ""});
    std::string crlf = catalogue_test::WithCrlf(lf);
    Catalog fromLf, fromCrlf;
    std::string message;
    ASSERT_TRUE(ParseLocalAtnfCatalog(lf, fromLf, message)) << message;
    ASSERT_TRUE(ParseLocalAtnfCatalog(crlf, fromCrlf, message)) << message;
    EXPECT_EQ(fromCrlf.version, fromLf.version);
    EXPECT_EQ(fromCrlf.rows, fromLf.rows);
}

// Six header lines (marker, version, source, units, derivation note, column names), two rows and
// the trailer make nine lines.
TEST(SerializeCatalog, WritesNineLfLinesThatParseBack) {
    Catalog catalog;
    catalog.version = "2.6.1";
    catalog.rows = {Crab(), MakeRow({"*", "B1937+21"})};
    std::string expected = "# TESSORAL_ATNF 1\n"
                           "# CATALOGUE_VERSION 2.6.1\n"
                           "# SOURCE https://www.atnf.csiro.au/research/pulsar/psrcat/\n"
                           "# UNITS P0=s P1=s/s PEPOCH=MJD; *=unavailable\n"
                           "# P0/P1 derived from F0/F1 when native period fields are absent\n"
                           "# PSRJ\tPSRB\tRAJ\tDECJ\tP0\tP1\tPEPOCH\tDM\n" +
                           std::string(kCrabLine) +
                           "\n"
                           "*\tB1937+21\t*\t*\t*\t*\t*\t*\n"
                           "# END 2\n";
    std::string text = TessoralAtnf::SerializeCatalog(catalog);
    EXPECT_EQ(text, expected);

    Catalog back;
    std::string message;
    ASSERT_TRUE(ParseLocalAtnfCatalog(text, back, message)) << message;
    EXPECT_EQ(back.version, catalog.version);
    EXPECT_EQ(back.rows, catalog.rows);
}

// Under the German numpunct, 1234 written with grouping would appear as "1.234"; the trailer must
// still read 1234 and parse back.
TEST(SerializeCatalog, RowCountHasNoDigitGroupingWhateverTheLocale) {
    catalogue_test::GermanNumbersScope german;
    Catalog catalog;
    catalog.version = "2.6";
    for (int i = 0; i < 1234; ++i)
        catalog.rows.push_back(MakeRow({"J" + std::to_string(i)}));
    std::string text = TessoralAtnf::SerializeCatalog(catalog);
    EXPECT_TRUE(text.ends_with("\n# END 1234\n"));
    Catalog back;
    std::string message;
    EXPECT_TRUE(ParseLocalAtnfCatalog(text, back, message)) << message;
    EXPECT_EQ(back.rows.size(), 1234u);
}

TEST(SerializeCatalog, FieldsThatTheFileCannotCarryFailTheReadBack) {
    // Since blanks collapse, an empty P0 leaves seven words, while "0.03 3" and "a\tb" give nine;
    // each is refused as an invalid row.
    for (const char* badField : {"", "0.03 3", "a\tb"}) {
        Catalog catalog;
        catalog.version = "2.6";
        catalog.rows = {Crab()};
        catalog.rows[0].P0 = badField;
        Catalog back;
        std::string message;
        EXPECT_FALSE(ParseLocalAtnfCatalog(TessoralAtnf::SerializeCatalog(catalog), back, message));
        EXPECT_EQ(message, kInvalidRow) << '"' << badField << '"';
    }
}

TEST(LocalAtnfCatalogPath, IsTheFileInTheProgramFolder) {
    tessoral_test::ProgramFolderScope programFolder;
    EXPECT_EQ(LocalAtnfCatalogPath(), programFolder.File("Tessoral_ATNF.txt"));
}

TEST(LoadLocalAtnfText, ReturnsTheBytesUnchanged) {
    tessoral_test::TempFolder folder;
    // The length 8 is given explicitly because the literal holds a NUL that would otherwise end
    // the string; the CR, NUL and 0xFF bytes must come back unchanged.
    std::string bytes = std::string("a\r\nb\0c\xff\n", 8);
    tessoral_test::WriteFileBytes(folder.File("x.txt"), bytes);
    EXPECT_EQ(LoadLocalAtnfText(folder.File("x.txt")), bytes);
}

// Returns the CatalogueError text, or "(loaded)" on success. Exceptions of other types are not
// caught here.
std::string LoadMessage(const std::string& path) {
    try {
        LoadLocalAtnfText(path);
    } catch (const TessoralAtnf::CatalogueError& error) {
        return error.what();
    }
    return "(loaded)";
}

TEST(LoadLocalAtnfText, AcceptsOneByteToSixtyFourMebibytes) {
    tessoral_test::TempFolder folder;
    const std::string path = folder.File("big.txt");
    // 64 MiB is 67,108,864 bytes. Files of 0 bytes and of the limit plus one are refused; 1 byte
    // and exactly the limit load.
    const std::uintmax_t limit = 64u * 1024u * 1024u;
    tessoral_test::WriteFileBytes(path, "");
    EXPECT_EQ(LoadMessage(path), kSizeInvalid);
    std::filesystem::resize_file(path, 1);
    EXPECT_EQ(LoadLocalAtnfText(path).size(), 1u);
    std::filesystem::resize_file(path, limit);
    EXPECT_EQ(LoadLocalAtnfText(path).size(), limit);
    std::filesystem::resize_file(path, limit + 1);
    EXPECT_EQ(LoadMessage(path), kSizeInvalid);
}

TEST(LoadLocalAtnfText, OpenAndReadFailuresCarryTheirText) {
    tessoral_test::TempFolder folder;
    const std::string missing = folder.File("missing.txt");
    EXPECT_EQ(LoadMessage(missing), "Cannot open file \"" + missing + "\". No such file or directory");
    const std::string directory = folder.File("sub");
    std::filesystem::create_directory(directory);
    // The folder's message is taken now but checked below, once the FIFO case has run.
    std::string message = LoadMessage(directory);
    const std::string pipe = folder.File("pipe");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // A FIFO gets the size sentence rather than an open or read error.
    EXPECT_EQ(LoadMessage(pipe), kSizeInvalid);
    // A folder opens but cannot be read (or reports no usable size).
    EXPECT_TRUE(message == kSizeInvalid || message.rfind("Cannot read file \"" + directory + "\". ", 0) == 0)
        << message;
}

} // namespace
