// Feeds arbitrary bytes to the native database parser, then through the local file writer and
// reader as the updater does, and through the lookup's number and angle readers.
#include "catalogue/AtnfText.h"
#include "catalogue/LocalAtnfCatalog.h"
#include "catalogue/NativeAtnfDatabase.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    TessoralAtnf::Catalog catalog;
    std::string error;
    if (!TessoralAtnf::ParseNativeDatabase(text, catalog, error)) {
        if (error.empty())
            std::abort();
        return 0;
    }
    // The read-back refuses a row that would be written as a comment or without a name; the updater
    // then keeps the old file. Every other catalogue must come back unchanged.
    bool unwritable = false;
    for (const TessoralAtnf::Row& row : catalog.rows) {
        for (const std::string* field : row.Fields()) {
            if (field->empty())
                std::abort();
            for (char c : *field) {
                if (TessoralAtnf::IsCatalogueSpace(c))
                    std::abort();
            }
        }
        unwritable = unwritable || row.PSRJ.front() == '#' || (row.PSRJ == "*" && row.PSRB == "*");
        double value = 0.0;
        AtnfParseNumber(row.P0, value);
        AtnfParseNumber(row.DM, value);
        AtnfParseSexagesimal(row.RAJ, true, value);
        AtnfParseSexagesimal(row.DECJ, false, value);
    }
    TessoralAtnf::Catalog back;
    std::string message;
    bool reparsed = ParseLocalAtnfCatalog(TessoralAtnf::SerializeCatalog(catalog), back, message);
    if (!unwritable && (!reparsed || back.rows != catalog.rows || back.version != catalog.version))
        std::abort();
    return 0;
}
