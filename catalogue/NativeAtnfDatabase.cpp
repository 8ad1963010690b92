/*
 * Turns the text of the native database into a Catalog. Each line is split into a key word and a
 * value word: "#CATALOGUE" sets the version, other '#' lines and blank lines are skipped, and a
 * key starting with '@' closes the current record. All other key-value lines fill a map that
 * FinishRecord turns into a row. The result is refused when it has no version or no rows, or when
 * two rows share a name, ignoring case.
 */
#include "catalogue/NativeAtnfDatabase.h"

#include "catalogue/AtnfText.h"

#include <map>
#include <set>
#include <string_view>

namespace TessoralAtnf {
namespace {

constexpr std::string_view kVersionKey = "#CATALOGUE";
constexpr char kLacksMessage[] = "Native ATNF database lacks #CATALOGUE version or pulsar records.";
constexpr char kDuplicatePrefix[] = "Duplicate pulsar record: ";

using Record = std::map<std::string, std::string, std::less<>>;

std::string ValueOf(const Record& record, std::string_view key) {
    auto found = record.find(key);
    return found == record.end() ? std::string() : found->second;
}

// Turns the parameters gathered since the last "@" line into a row; a record without a name is
// dropped. Periods come from the spin frequency where the record gives none.
void FinishRecord(Record& record, Catalog& catalog) {
    if (record.find("PSRJ") == record.end() && record.find("PSRB") == record.end()) {
        record.clear();
        return;
    }
    Row row;
    const char* const names[kRowFieldCount] = {"PSRJ", "PSRB", "RAJ", "DECJ", "P0", "P1", "PEPOCH", "DM"};
    auto fields = row.Fields();
    for (std::size_t i = 0; i < kRowFieldCount; ++i) {
        auto found = record.find(std::string_view(names[i]));
        if (found != record.end())
            *fields[i] = found->second;
    }
    double f0 = 0.0;
    double f1 = 0.0;
    // Example: F0 = 2 gives P0 = 0.5, and F1 = -4e-15 then gives P1 = 4e-15 / 4 = 1e-15. Both are
    // derived only from an F0 that parses and is positive.
    if (AtnfParseNumber(ValueOf(record, "F0"), f0) && f0 > 0.0) {
        if (row.P0 == kMissingField)
            row.P0 = FormatDouble(1.0 / f0);
        if (row.P1 == kMissingField && AtnfParseNumber(ValueOf(record, "F1"), f1))
            row.P1 = FormatDouble(-f1 / (f0 * f0));
    }
    catalog.rows.push_back(std::move(row));
    record.clear();
}

} // namespace

bool ParseNativeDatabase(const std::string& text, Catalog& catalog, std::string& error) {
    catalog = Catalog();
    Record record;
    std::string_view all(text);
    std::size_t pos = 0;
    std::string_view line;
    while (NextCatalogueLine(all, pos, line)) {
        std::size_t wordPos = 0;
        std::string_view key = NextCatalogueWord(line, wordPos);
        std::string_view value = NextCatalogueWord(line, wordPos);
        // Tested before the comment skip because this key itself starts with '#'. A version line
        // without a value sets an empty version, which then fails the check below.
        if (key == kVersionKey) {
            catalog.version.assign(value);
            continue;
        }
        if (key.empty() || key.front() == '#')
            continue;
        if (key.front() == '@') {
            FinishRecord(record, catalog);
            continue;
        }
        // A key with no value is dropped, and a repeated key keeps its last value.
        if (!value.empty())
            record.insert_or_assign(std::string(key), std::string(value));
    }
    // The last record needs no closing '@' line.
    FinishRecord(record, catalog);

    if (catalog.version.empty() || catalog.rows.empty()) {
        error = kLacksMessage;
        return false;
    }
    std::set<std::string> seenNames;
    for (const Row& row : catalog.rows) {
        // A row is named by PSRJ unless that field is missing, and then by PSRB; upper-casing
        // makes "abc" and "ABC" count as duplicates.
        std::string name = AtnfUpperName(row.PSRJ == kMissingField ? row.PSRB : row.PSRJ);
        if (!seenNames.insert(name).second) {
            error = kDuplicatePrefix + name;
            return false;
        }
    }
    return true;
}

} // namespace TessoralAtnf
