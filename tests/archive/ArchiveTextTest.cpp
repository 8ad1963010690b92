/*
 * Tests the archive's text helpers. It checks the case-blind name=value list, the line-by-line
 * reader that turns a JSON sidecar into dotted names, JSON unquoting, label and dash formatters,
 * CSV quoting and key/value splitting, the masked-percent pick from the RFI report, and the plain
 * file writer. `ReadFields` wraps the sidecar reader so each case sees the result flag, the error
 * and the list as it stands afterwards. Injected file faults are cleared right after the call they
 * target. This keeps later file operations in the same process from failing.
 */
#include "archive/ArchiveText.h"
#include "platform/FileFaults.h"
#include "platform/SystemError.h"
#include "receiver/Jsonsidecar.h"
#include "tests/support/TempFolder.h"

#include <cerrno>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using tessoral_test::ReadFileBytes;
using tessoral_test::TempFolder;
using tessoral_test::WriteFileBytes;

namespace {

// One reader call's outcome. `lines` holds the list's contents after the call, whether or not the
// read succeeded, so a refusal can be checked for what it left behind.
struct FieldsRead {
    bool ok = false;
    std::string error;
    std::vector<std::string> lines;
};

// `preset` is taken by value, so each case starts from its own list. With "kept=1" as preset, the
// cases show when the reader empties the list and when it leaves it untouched.
FieldsRead ReadFields(const std::string& path, NameValueList preset = NameValueList()) {
    FieldsRead read;
    read.ok = ReadJsonSummaryFields(path, &preset, read.error);
    read.lines = preset.Lines();
    return read;
}

} // namespace

// Lines split on CRLF, LF or a trailing CR. `Set` on an existing name keeps its position but takes
// the caller's spelling. A new name is appended. Setting an empty value on a missing name does
// nothing. `Text` ends every line, including the last, with CRLF.
TEST(NameValueList, NamesMatchWithoutCaseReplaceInPlaceAndEmptyValuesRemove) {
    NameValueList list("a=1\r\nB=2=two\nc=3\r");
    EXPECT_EQ(list.Value("b"), "2=two"); // a value may hold '='
    list.Set("A", "10");                 // replaces where the line stands, under the new spelling
    list.Set("d", "4");
    list.Set("c", ""); // an empty value removes the line
    list.Set("missing", "");
    EXPECT_EQ(list.Lines(), (std::vector<std::string>{"A=10", "B=2=two", "d=4"}));
    EXPECT_EQ(list.Text(), "A=10\r\nB=2=two\r\nd=4\r\n");
    EXPECT_FALSE(list.Has("c"));
    EXPECT_EQ(list.Value("nothing"), "");
    EXPECT_EQ(NameValueList::NameOf("x=y=z"), "x");
    EXPECT_EQ(NameValueList::ValueOf("x=y=z"), "y=z");
}

TEST(ArchiveText, SidecarLineReaderTable) {
    TempFolder folder;
    const std::string path = folder.File("run.json");
    struct Case {
        const char* name;
        std::string bytes;
        bool ok;
        std::vector<std::string> lines;
        const char* error;
    };
    // Lines holding only braces, and the "application": { opener, give no field. Keys inside the
    // object take its name as a prefix. In "note", the escaped quote and backslash come out as
    // single characters, and \n becomes " | ". So the value becomes: a "q" b\c | d.
    const std::string eightLines = "{\r\n"
                                   "  \"schema_version\": 1,\r\n"
                                   "  \"application\": {\r\n"
                                   "    \"name\": \"Tessoral\",\r\n"
                                   "    \"version\": \"1.0.0\"\r\n"
                                   "  },\r\n"
                                   "  \"note\": \"a \\\"q\\\" b\\\\c\\nd\"\r\n"
                                   "}\r\n";
    // The table shows several rules. A key with an empty string gives no line. An opener line
    // takes its value as raw text, and the following unkeyed element lines are skipped. A second
    // opener replaces the prefix instead of nesting under it (s2.b, not s1.s2.b). A bare "}" does
    // not end the section, while "}," does. A repeated key keeps its first position with the later
    // value. Three stray bytes at the file's start spoil only the first key. When no field is
    // found, the list ends empty. An empty file leaves "kept=1" in place.
    const Case cases[] = {
        {"eight-line example",
         eightLines,
         true,
         {"schema_version=1", "application.name=Tessoral", "application.version=1.0.0",
          "note=a \"q\" b\\c | d"},
         ""},
        {"only an empty string", "{\n\"a\": \"\"\n}\n", true, {}, ""},
        {"array value and its elements",
         "{\n\"list\": [\n1,\n\"two\",\n],\n\"x\": true,\n}",
         true,
         {"list=[", "x=true"},
         ""},
        {"one-line object",
         "{\n\"obj\": {\"a\": 1, \"b\": 2},\n\"n\": null\n}",
         true,
         {"obj={\"a\": 1, \"b\": 2}", "n=null"},
         ""},
        {"two openers", "{\n\"s1\": {\n\"a\": 1,\n\"s2\": {\n\"b\": 2\n}\n}", true, {"s1.a=1", "s2.b=2"}, ""},
        {"lone brace keeps the section open",
         "{\n\"s\": {\n\"a\": 1\n}\n\"b\": 2\n",
         true,
         {"s.a=1", "s.b=2"},
         ""},
        {"duplicate key", "{\n\"s\": {\n\"a\": 1,\n\"b\": 2,\n\"a\": 3\n},\n}", true, {"s.a=3", "s.b=2"}, ""},
        {"byte-order mark hides the first line", "\xEF\xBB\xBF\"a\": 1\n\"b\": 2\n", true, {"b=2"}, ""},
        {"nothing recognisable",
         "{\nkey: 1\n: \"x\"\n\"open: 2\n}",
         false,
         {},
         "No TESSORAL JSON fields could be recognized."},
        {"empty file", "", false, {"kept=1"}, "JSON file is empty."},
    };
    // The same file is rewritten for every case, so no case sees another's bytes.
    for (const Case& c : cases) {
        WriteFileBytes(path, c.bytes);
        FieldsRead read = ReadFields(path, NameValueList("kept=1"));
        EXPECT_EQ(read.ok, c.ok) << c.name;
        EXPECT_EQ(read.lines, c.lines) << c.name;
        EXPECT_EQ(read.error, c.error) << c.name;
    }
}

TEST(ArchiveText, SidecarReaderLimitsAndRefusals) {
    TempFolder folder;
    // The file may be exactly 16 MiB (16,777,216 bytes) and still be read. One byte more is
    // refused.
    constexpr std::size_t kLimit = 16u * 1024u * 1024u;
    const std::string line = "\"k\": 1\n";
    // The 7-byte key line sits at the end of a single line padded with spaces. Reading "k=1" shows
    // that leading blanks before a key are skipped.
    std::string exact(kLimit - line.size(), ' ');
    exact += line;
    WriteFileBytes(folder.File("exact.json"), exact);
    FieldsRead read = ReadFields(folder.File("exact.json"));
    EXPECT_TRUE(read.ok);
    EXPECT_EQ(read.lines, std::vector<std::string>{"k=1"});

    WriteFileBytes(folder.File("over.json"), exact + " ");
    read = ReadFields(folder.File("over.json"), NameValueList("kept=1"));
    EXPECT_FALSE(read.ok);
    EXPECT_EQ(read.error, "JSON file is unexpectedly large (>16 MB).");
    // An oversized file is refused before anything is read, so the preset list is unchanged.
    EXPECT_EQ(read.lines, std::vector<std::string>{"kept=1"});

    // A FIFO in the sidecar's place is refused at once, never waited on.
    ASSERT_EQ(::mkfifo(folder.File("fifo.json").c_str(), 0600), 0);
    // Opening a FIFO without a writer would block. The expected message shows the file type is
    // checked first.
    read = ReadFields(folder.File("fifo.json"));
    EXPECT_FALSE(read.ok);
    EXPECT_EQ(read.error, "JSON file is not a regular file: " + folder.File("fifo.json"));

    read = ReadFields(folder.File("missing.json"));
    EXPECT_FALSE(read.ok);
    EXPECT_EQ(read.error, "Cannot open file \"" + folder.File("missing.json") + "\". " +
                              platform::SystemErrorMessage(ENOENT));

    // The read step is failed with EIO while opening still succeeds. The fault is cleared before
    // the checks, so the call at the end of this test reads the file normally.
    platform::InjectFileFault(platform::FileStep::Read, EIO);
    read = ReadFields(folder.File("exact.json"));
    platform::ClearFileFaults();
    EXPECT_EQ(read.error,
              "Cannot read file \"" + folder.File("exact.json") + "\". " + platform::SystemErrorMessage(EIO));

    std::string error;
    // A null list is refused with its own message even though the file is readable.
    EXPECT_FALSE(ReadJsonSummaryFields(folder.File("exact.json"), nullptr, error));
    EXPECT_EQ(error, "Internal JSON-field list is not available.");
}

// Round trip through the recorder's own writer. The quoted observatory name must survive escaping
// and unescaping. `ValueOrDash` finds "SOURCE.NAME" regardless of case and gives "--" for an
// absent key.
TEST(ArchiveText, ReadsTheRecordersOwnSidecar) {
    TempFolder folder;
    TJsonSidecarValues values;
    values.SourceName = "J0332+5434";
    values.ObservatoryName = "Back \"garden\"";
    values.CenterFrequencyHz = 611000000;
    values.SpectraWritten = 1234;
    values.IntegrityPassed = true;
    values.IntegrityReport = "line one\r\nline two";
    WriteFileBytes(folder.File("rec.json"), BuildJsonSidecarText(values));
    NameValueList fields;
    std::string error;
    ASSERT_TRUE(ReadJsonSummaryFields(folder.File("rec.json"), &fields, error)) << error;
    EXPECT_EQ(fields.Value("schema_version"), "1");
    EXPECT_EQ(fields.Value("application.name"), "Tessoral");
    EXPECT_EQ(fields.Value("observatory.name"), "Back \"garden\"");
    EXPECT_EQ(ValueOrDash(&fields, "SOURCE.NAME"), "J0332+5434") << fields.Text();
    EXPECT_EQ(ValueOrDash(&fields, "no.such_key"), "--");
}

TEST(ArchiveText, JsonUnquoteTable) {
    const std::pair<const char*, const char*> cases[] = {
        {"  \"abc\",  ", "abc"},
        {"12.5,", "12.5"},
        {"true", "true"},
        {"null ,", "null"},
        {"\"a\\u0041b\"", "a\\u0041b"},
        {"\"x\\ty\"", "x    y"},
        {"\"\\\"", "\\"},
        {"\"a\\/b\"", "a\\/b"},
        {"\"line\\r\\nnext\"", "line |  | next"},
        {"\"", "\""},
        {"\"\"", ""},
        {"\"end\\\\\"", "end\\"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(JsonUnquote(text), expected) << text;
}

// Underscores become spaces and only the first character is capitalised. This works for a two-byte
// UTF-8 letter too: é (C3 A9) becomes É (C3 89). A leading underscore turns into a space and
// leaves the next letter lower case. `ControlTextOrDash` trims blanks and gives "--" when nothing
// is left.
TEST(ArchiveText, SmallFormattersTable) {
    EXPECT_EQ(PrettyLabel("start_utc"), "Start utc");
    EXPECT_EQ(PrettyLabel("_x"), " x");
    EXPECT_EQ(PrettyLabel(""), "");
    EXPECT_EQ(PrettyLabel("\xC3\xA9t\xC3\xA9_a"), "\xC3\x89t\xC3\xA9 a");
    EXPECT_EQ(ValueOrDash(nullptr, "a"), "--");
    NameValueList fields("a=1");
    EXPECT_EQ(ValueOrDash(&fields, "A"), "1");
    EXPECT_EQ(ControlTextOrDash(std::nullopt), "--");
    EXPECT_EQ(ControlTextOrDash(std::string("  12.5 ms \t")), "12.5 ms");
    EXPECT_EQ(ControlTextOrDash(std::string("   ")), "--");
}

TEST(ArchiveText, CsvQuoteAndSplitTable) {
    // Inner quotes are doubled and the whole value is wrapped in quotes. CR and LF stay inside
    // unchanged.
    EXPECT_EQ(CsvQuote("say \"hi\", twice\r\n"), "\"say \"\"hi\"\", twice\r\n\"");
    EXPECT_EQ(CsvQuote(""), "\"\"");
    struct Case {
        const char* line;
        bool ok;
        const char* key;
        const char* value;
    };
    // The split happens at the first comma outside quotes, and blanks around quoted fields are
    // trimmed. A third field stays in the value with its quotes. A line with no comma gives false
    // and clears both outputs. An empty key gives false but still sets the value. Unquoted fields
    // are accepted.
    const Case cases[] = {
        {"\"a,b\",\"c\"", true, "a,b", "c"},
        {" \"k\" , \"say \"\"hi\"\"\" ", true, "k", "say \"hi\""},
        {"\"k\",\"v\",\"third\"", true, "k", "v\",\"third"},
        {"\"only, one field\"", false, "", ""},
        {"plain,value", true, "plain", "value"},
        {",value", false, "", "value"},
        {"\"\",\"v\"", false, "", "v"},
    };
    for (const Case& c : cases) {
        // Starting from "stale" shows that every outcome overwrites both outputs.
        std::string key = "stale", value = "stale";
        EXPECT_EQ(CsvSplitKeyValue(c.line, key, value), c.ok) << c.line;
        EXPECT_EQ(key, c.key) << c.line;
        EXPECT_EQ(value, c.value) << c.line;
    }
}

TEST(ArchiveText, RfiMaskedPercentTakesTheReportsTextAsShown) {
    EXPECT_EQ(RfiMaskedPercent(nullptr), "--");
    // Lines without a number inside the parentheses are passed over, and the first one that has a
    // number wins. Its text is taken as written, trimmed, with a decimal comma. The later 9.00
    // line is never used.
    const std::vector<std::string> memo = {
        "RFI MITIGATION",
        "Masked time-frequency cells without numbers",
        "Masked time-frequency cells: 3 / 100 (%)",
        "Masked time-frequency cells: 3 / 100 ( 3,00 %)",
        "Masked time-frequency cells: 9 / 100 (9.00 %)",
    };
    EXPECT_EQ(RfiMaskedPercent(&memo), "3,00");
    const std::vector<std::string> without = {"Mitigation: off", "(1 %)"};
    // A percentage in parentheses counts only on a masked-cells line. Here there is no such line,
    // so the result is "--".
    EXPECT_EQ(RfiMaskedPercent(&without), "--");
}

TEST(ArchiveText, WriteUtf8FileWritesTheBytesAsTheyStand) {
    TempFolder folder;
    std::string error = "stale";
    // The text mixes a two-byte and a four-byte UTF-8 character with both CRLF and LF. Reading it
    // back byte for byte shows no mark is added and no line ending is converted.
    const std::string text = "caf\xC3\xA9 \xF0\x9F\x93\xA1\r\nline\n";
    ASSERT_TRUE(WriteUtf8File(folder.File("a.txt"), text, error));
    EXPECT_EQ(error, "");
    EXPECT_EQ(ReadFileBytes(folder.File("a.txt")), text);
    // Writing empty text over an existing file leaves it empty, not unchanged.
    ASSERT_TRUE(WriteUtf8File(folder.File("a.txt"), "", error));
    EXPECT_EQ(ReadFileBytes(folder.File("a.txt")), "");

    EXPECT_FALSE(WriteUtf8File(folder.File("no/such/folder.txt"), "x", error));
    EXPECT_EQ(error, "Cannot write file \"" + folder.File("no/such/folder.txt") + "\". " +
                         platform::SystemErrorMessage(ENOENT));

    // Opening succeeds, and the injected fault fails the write step with ENOSPC.
    platform::InjectFileFault(platform::FileStep::Write, ENOSPC);
    EXPECT_FALSE(WriteUtf8File(folder.File("b.txt"), "x", error));
    platform::ClearFileFaults();
    EXPECT_EQ(error,
              "Cannot write file \"" + folder.File("b.txt") + "\". " + platform::SystemErrorMessage(ENOSPC));
}

TEST(ArchiveText, WriteUtf8FileUnderAFileSizeLimitReportsTheSystemsMessage) {
    TempFolder folder;
    const std::string path = folder.File("limited.txt");
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The file-size limit is set only in a forked child, so the test runner's own writes are not
    // limited. The child reports back through the pipe: "1" or "0" for the result, followed by the
    // error text.
    if (child == 0) {
        ::close(pipeFds[0]);
        // Without this the kernel ends the process at the limit instead of failing the write.
        ::signal(SIGXFSZ, SIG_IGN);
        // A limit of 4096 bytes is far below the 10,000 bytes written, so the write fails partway
        // with EFBIG.
        struct rlimit limit {
            4096, 4096
        };
        ::setrlimit(RLIMIT_FSIZE, &limit);
        std::string error;
        bool ok = WriteUtf8File(path, std::string(10000, 'x'), error);
        std::string report = (ok ? "1" : "0") + error;
        // `_exit` ends the child without running the copied runner's exit handlers or static
        // destructors.
        ssize_t ignored = ::write(pipeFds[1], report.data(), report.size());
        (void)ignored;
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string report;
    char buffer[512];
    ssize_t got;
    // The parent closed its write end, so `read` returns 0 once the child exits. The loop then
    // ends, and `waitpid` reaps the child.
    while ((got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
        report.append(buffer, static_cast<std::size_t>(got));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(report, "0Cannot write file \"" + path + "\". " + platform::SystemErrorMessage(EFBIG));
    // The bytes written before the limit stay in the file. The failed write does not remove them.
    EXPECT_EQ(ReadFileBytes(path).size(), 4096u); // as far as it was written
}
