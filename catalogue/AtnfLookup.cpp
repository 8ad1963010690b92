/*
 * Looks up one pulsar in the local catalogue file. It checks that the file exists, parses all of
 * it, then scans every row for a J or B name equal to the normalised key. Every output is reset
 * first, so a failure leaves zeros, empty texts, false flags and an "unknown" version. Invalid
 * values fail the call only when the caller requires timing or position. A CatalogueError becomes
 * its own message, and any other exception becomes a fixed text.
 */
#include "catalogue/AtnfLookup.h"

#include "catalogue/AtnfError.h"
#include "catalogue/AtnfText.h"
#include "catalogue/LocalAtnfCatalog.h"
#include "platform/Files.h"

#include <exception>
#include <string_view>

namespace {

constexpr char kUnknownVersion[] = "unknown";
constexpr char kUnexpectedFailure[] = "Cannot read local ATNF catalogue.";
// A name as the windows show it, "B0531+21 (J0534+2200)", is looked up by its part before this.
constexpr std::string_view kShownNameSuffix = " (";

std::string_view Trim(std::string_view text) {
    while (!text.empty() && TessoralAtnf::IsCatalogueSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && TessoralAtnf::IsCatalogueSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

// Trims, upper-cases, cuts at the first " (" and trims again: " b0531+21 (J0534+2200)" becomes
// "B0531+21".
std::string LookupKey(const std::string& name) {
    std::string upper = AtnfUpperName(std::string(Trim(name)));
    std::string_view key(upper);
    std::size_t suffix = key.find(kShownNameSuffix);
    if (suffix != std::string_view::npos)
        key = key.substr(0, suffix);
    return std::string(Trim(key));
}

bool NameMatches(const std::string& field, const std::string& key) {
    // A field holding the missing marker never matches, even when the key is that marker itself.
    return field != TessoralAtnf::kMissingField && AtnfUpperName(field) == key;
}

bool Fail(std::string& errorText, const std::string& text) {
    errorText = text;
    return false;
}

} // namespace

bool LookupLocalAtnfTiming(const std::string& name, bool requireTiming, bool requirePosition,
                           std::string& canonicalName, double& p0, double& dm, bool& p1Available, double& p1,
                           bool& pepochAvailable, double& pepoch, std::string& rajText, std::string& decjText,
                           double& rajPacked, double& decjPacked, std::string& errorText,
                           std::string* catalogueVersion) {
    if (catalogueVersion)
        *catalogueVersion = kUnknownVersion;
    errorText.clear();
    decjText.clear();
    rajText.clear();
    canonicalName.clear();
    decjPacked = rajPacked = pepoch = p1 = dm = p0 = 0.0;
    pepochAvailable = p1Available = false;

    try {
        std::string path = LocalAtnfCatalogPath();
        if (!platform::FileExists(path))
            return Fail(errorText, "Local catalogue missing: " + path +
                                       ". Use Update ATNF on the ACQUISITION tab first.");
        TessoralAtnf::Catalog catalog;
        std::string parseMessage;
        if (!ParseLocalAtnfCatalog(LoadLocalAtnfText(path), catalog, parseMessage))
            return Fail(errorText, parseMessage);

        std::string key = LookupKey(name);
        const TessoralAtnf::Row* match = nullptr;
        for (const TessoralAtnf::Row& row : catalog.rows) {
            if (!NameMatches(row.PSRJ, key) && !NameMatches(row.PSRB, key))
                continue;
            // The scan goes on after the first match, so a name shared by two rows is reported
            // instead of resolving to the first row in file order.
            if (match)
                return Fail(errorText, "Ambiguous pulsar name in local catalogue: " + key);
            match = &row;
        }
        if (!match)
            return Fail(errorText, "Object not found in the ATNF Pulsar Catalogue: " + key);

        const TessoralAtnf::Row& row = *match;
        // Falls back to the B name when the row has no J name.
        canonicalName = row.PSRJ == TessoralAtnf::kMissingField ? row.PSRB : row.PSRJ;
        // Timing counts as valid only with a positive P0 and a non-negative DM. P1 needs only to
        // parse, and PEPOCH must be positive.
        bool p0Valid = AtnfParseNumber(row.P0, p0) && p0 > 0.0;
        bool dmValid = AtnfParseNumber(row.DM, dm) && dm >= 0.0;
        p1Available = AtnfParseNumber(row.P1, p1);
        pepochAvailable = AtnfParseNumber(row.PEPOCH, pepoch) && pepoch > 0.0;
        bool positionValid = AtnfParseSexagesimal(row.RAJ, true, rajPacked) &&
                             AtnfParseSexagesimal(row.DECJ, false, decjPacked);
        // Both coordinates must parse. Otherwise both packed values are zeroed, because a RAJ that
        // parsed has already written rajPacked before DECJ failed.
        if (positionValid) {
            rajText = row.RAJ;
            decjText = row.DECJ;
        } else {
            rajPacked = 0.0;
            decjPacked = 0.0;
        }

        if (requirePosition && !positionValid)
            return Fail(errorText, "RAJ/DECJ are unavailable or invalid for " + key +
                                       " in local ATNF version " + catalog.version + ".");
        if (requireTiming && !(p0Valid && dmValid))
            return Fail(errorText, "P0 or DM is unavailable for " + key + " in local ATNF version " +
                                       catalog.version + ". Timing lookup cannot continue.");
        // Set only on success, and only to a non-empty version. Every other path keeps "unknown".
        if (catalogueVersion && !catalog.version.empty())
            *catalogueVersion = catalog.version;
        return true;
    } catch (const TessoralAtnf::CatalogueError& error) {
        return Fail(errorText, error.what());
    } catch (...) {
        return Fail(errorText, kUnexpectedFailure);
    }
}
