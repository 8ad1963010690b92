// The parser of the ATNF catalogue's native database psrcat.db: "KEY value ..." lines, records
// closed by "@---" lines, a "#CATALOGUE <version>" line. Used by the catalogue updater.
#pragma once

#include "catalogue/AtnfRecords.h"

#include <string>

namespace TessoralAtnf {

// Resets `catalog` and fills it with one row per record that names a pulsar, deriving P0 and P1
// from F0 and F1 where the record lacks them. On false `error` holds one English sentence.
bool ParseNativeDatabase(const std::string& text, Catalog& catalog, std::string& error);

} // namespace TessoralAtnf
