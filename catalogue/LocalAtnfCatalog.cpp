/*
 * Reads, checks and writes the local catalogue text. LoadLocalAtnfText reads a file whole through
 * a ReadOnlyFile, using the size that fstat reports. ParseLocalAtnfCatalog needs the marker line
 * first, then takes version, comment, row and trailer lines, and checks the rows it read against
 * the trailer's count. SerializeCatalog writes the same layout, so its output parses back to the
 * same rows as long as no field contains white space.
 */
#include "catalogue/LocalAtnfCatalog.h"

#include "catalogue/AtnfError.h"
#include "catalogue/AtnfService.h"
#include "catalogue/AtnfText.h"
#include "platform/ProgramFolder.h"
#include "platform/SystemError.h"

#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The marker may end in CR, as in a file saved with CRLF line ends, because NextCatalogueLine
// keeps that CR.
constexpr std::string_view kMarkerLine = "# TESSORAL_ATNF 1";
constexpr std::string_view kMarkerLineWithCr = "# TESSORAL_ATNF 1\r";
constexpr std::string_view kVersionPrefix = "# CATALOGUE_VERSION ";
constexpr std::string_view kSourcePrefix = "# SOURCE ";
constexpr std::string_view kUnitsLine = "# UNITS P0=s P1=s/s PEPOCH=MJD; *=unavailable";
constexpr std::string_view kDerivationLine =
    "# P0/P1 derived from F0/F1 when native period fields are absent";
constexpr std::string_view kColumnLine = "# PSRJ\tPSRB\tRAJ\tDECJ\tP0\tP1\tPEPOCH\tDM";
constexpr std::string_view kTrailerPrefix = "# END ";

constexpr char kSizeInvalid[] = "ATNF file size is invalid (limit 64 MiB).";
constexpr char kUnrecognized[] = "Unrecognized local ATNF file format. Rebuild using Update ATNF.";
constexpr char kAfterTrailer[] = "Unexpected content after catalogue trailer.";
constexpr char kInvalidRow[] = "Invalid catalogue row.";
constexpr char kNoName[] = "Catalogue row has no pulsar name.";
constexpr char kNoRowCount[] = "Catalogue trailer has no row count.";
constexpr char kIncomplete[] = "Incomplete local catalogue or missing version. Rebuild using Update ATNF.";

// Owns one descriptor: it is closed on destruction and cannot be copied, and a failed open leaves
// a negative value that the caller tests through get().
class ReadOnlyFile {
public:
    // Non-blocking so that a named pipe in the catalogue's place fails the size check instead of
    // hanging the window; regular files ignore the flag.
    explicit ReadOnlyFile(const std::string& path)
        : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {}
    ~ReadOnlyFile() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

[[noreturn]] void ThrowReadError(const std::string& path, const std::string& reason) {
    throw TessoralAtnf::CatalogueError("Cannot read file \"" + path + "\". " + reason);
}

// Reads the unsigned count after "# END ": blanks, an optional sign, digits; the rest is ignored.
// A minus wraps the count like an unsigned stream read, so it never matches a real row count.
bool ReadDeclaredCount(std::string_view rest, std::uint64_t& count) {
    std::size_t pos = 0;
    while (pos < rest.size() && TessoralAtnf::IsCatalogueSpace(rest[pos]))
        ++pos;
    bool negative = false;
    if (pos < rest.size() && (rest[pos] == '+' || rest[pos] == '-'))
        negative = rest[pos++] == '-';
    std::uint64_t value = 0;
    // from_chars needs at least one digit and stops at the first non-digit, so "# END 42 rows"
    // reads 42 and "# END x" fails; a value beyond the uint64 range also fails.
    if (std::from_chars(rest.data() + pos, rest.data() + rest.size(), value).ec != std::errc())
        return false;
    count = negative ? 0 - value : value;
    return true;
}

// Lets the parser set the message and return false in one statement.
bool Fail(std::string& message, const char* text) {
    message = text;
    return false;
}

} // namespace

namespace TessoralAtnf {

std::string SerializeCatalog(const Catalog& catalog) {
    std::string text;
    // A capacity estimate of 512 bytes of header plus 96 bytes per row; the string still grows
    // past it when needed.
    text.reserve(512 + catalog.rows.size() * 96);
    text.append(kMarkerLine).append("\n");
    text.append(kVersionPrefix).append(catalog.version).append("\n");
    text.append(kSourcePrefix).append(kAtnfServiceHost).append(kAtnfCataloguePagePath).append("\n");
    text.append(kUnitsLine).append("\n");
    text.append(kDerivationLine).append("\n");
    text.append(kColumnLine).append("\n");
    for (const Row& row : catalog.rows) {
        // A TAB goes before every field except PSRJ, which is found by address, so PSRJ must stay
        // the first field that Fields() returns.
        for (const std::string* field : row.Fields()) {
            if (field != &row.PSRJ)
                text.push_back('\t');
            text.append(*field);
        }
        text.push_back('\n');
    }
    // to_chars never groups digits, whatever the user's locale.
    char count[24];
    // 24 bytes hold any 64-bit count, whose longest form has 20 digits.
    auto written = std::to_chars(count, count + sizeof count, catalog.rows.size());
    text.append(kTrailerPrefix).append(count, written.ptr).append("\n");
    return text;
}

} // namespace TessoralAtnf

std::string LocalAtnfCatalogPath() {
    return platform::JoinPath(platform::ProgramFolder(), TessoralAtnf::kLocalAtnfFileName);
}

std::string LoadLocalAtnfText(const std::string& path) {
    ReadOnlyFile file(path);
    if (file.get() < 0)
        throw TessoralAtnf::CatalogueError("Cannot open file \"" + path + "\". " +
                                           platform::SystemErrorMessage(errno));
    struct stat info {};
    if (::fstat(file.get(), &info) != 0)
        ThrowReadError(path, platform::SystemErrorMessage(errno));
    // A size below 1 also turns away a pipe or other special file, whose reported size is 0.
    if (info.st_size < 1 || static_cast<std::uint64_t>(info.st_size) > TessoralAtnf::kAtnfFileSizeLimit)
        throw TessoralAtnf::CatalogueError(kSizeInvalid);
    // Exactly the stated size is read, so a file that grows after fstat is cut at that size.
    std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t got = ::read(file.get(), bytes.data() + done, bytes.size() - done);
        if (got < 0) {
            // A read interrupted by a signal is retried.
            if (errno == EINTR)
                continue;
            ThrowReadError(path, platform::SystemErrorMessage(errno));
        }
        // A file that shrank after fstat is reported as an error instead of returning bytes that
        // are still zero.
        if (got == 0)
            ThrowReadError(path, "The file ended before its stated size.");
        done += static_cast<std::size_t>(got);
    }
    return bytes;
}

bool ParseLocalAtnfCatalog(const std::string& text, TessoralAtnf::Catalog& catalog, std::string& message) {
    // Resetting first means a failed parse never keeps rows from an earlier catalogue.
    catalog = TessoralAtnf::Catalog();
    std::string_view all(text);
    std::size_t pos = 0;
    std::string_view line;
    if (!TessoralAtnf::NextCatalogueLine(all, pos, line) ||
        (line != kMarkerLine && line != kMarkerLineWithCr))
        return Fail(message, kUnrecognized);

    bool trailerSeen = false;
    std::uint64_t declaredCount = 0;
    while (TessoralAtnf::NextCatalogueLine(all, pos, line)) {
        // Blank lines are skipped anywhere, even after the trailer.
        if (line.empty() || line == "\r")
            continue;
        // Any other line after the trailer fails the parse, comments included, because this test
        // comes before the comment skip.
        if (trailerSeen)
            return Fail(message, kAfterTrailer);
        // Both prefixes start with '#', so they are tested before the general comment skip. A
        // later version line replaces an earlier one, and a version line with no word leaves the
        // version as it was.
        if (line.starts_with(kVersionPrefix)) {
            std::size_t wordPos = kVersionPrefix.size();
            std::string_view version = TessoralAtnf::NextCatalogueWord(line, wordPos);
            if (!version.empty())
                catalog.version.assign(version);
            continue;
        }
        if (line.starts_with(kTrailerPrefix)) {
            if (!ReadDeclaredCount(line.substr(kTrailerPrefix.size()), declaredCount))
                return Fail(message, kNoRowCount);
            trailerSeen = true;
            continue;
        }
        // The line is not empty here, so front() is valid.
        if (line.front() == '#')
            continue;

        TessoralAtnf::Row row;
        std::size_t wordPos = 0;
        // Each field takes the next word, split on any white space; a row with too few words, or
        // with one word too many, is invalid.
        for (std::string* field : row.Fields()) {
            std::string_view word = TessoralAtnf::NextCatalogueWord(line, wordPos);
            if (word.empty())
                return Fail(message, kInvalidRow);
            field->assign(word);
        }
        if (!TessoralAtnf::NextCatalogueWord(line, wordPos).empty())
            return Fail(message, kInvalidRow);
        // A row needs at least one of its two names.
        if (row.PSRJ == TessoralAtnf::kMissingField && row.PSRB == TessoralAtnf::kMissingField)
            return Fail(message, kNoName);
        catalog.rows.push_back(std::move(row));
    }
    // Example: "# END 2" with two rows passes. With three rows, or with no trailer, no rows or no
    // version line, the whole file is refused.
    if (!trailerSeen || declaredCount != catalog.rows.size() || catalog.rows.empty() ||
        catalog.version.empty())
        return Fail(message, kIncomplete);
    return true;
}
