// Feeds arbitrary bytes to the local catalogue parser. Whatever it accepts must survive the trip
// through the writer unchanged, since the updater relies on that read-back.
#include "catalogue/LocalAtnfCatalog.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    TessoralAtnf::Catalog catalog;
    std::string message;
    if (!ParseLocalAtnfCatalog(text, catalog, message)) {
        if (message.empty())
            std::abort();
        return 0;
    }
    if (catalog.version.empty() || catalog.rows.empty())
        std::abort();
    // A field that starts with '#' turns its written line into a comment: the read-back must refuse it.
    bool commentLike = false;
    for (const TessoralAtnf::Row& row : catalog.rows)
        commentLike = commentLike || row.PSRJ.front() == '#';
    TessoralAtnf::Catalog back;
    std::string backMessage;
    bool reparsed = ParseLocalAtnfCatalog(TessoralAtnf::SerializeCatalog(catalog), back, backMessage);
    if (commentLike ? reparsed : (!reparsed || back.version != catalog.version || back.rows != catalog.rows))
        std::abort();
    return 0;
}
