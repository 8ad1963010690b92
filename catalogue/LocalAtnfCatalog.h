// The local catalogue file "Tessoral_ATNF.txt" beside the program: its path, the whole-file reader,
// the parser and the writer's text. Read at start-up, after each update and by every lookup; the
// updater also reads the extracted native database with LoadLocalAtnfText.
#pragma once

#include "catalogue/AtnfRecords.h"

#include <cstdint>
#include <string>

namespace TessoralAtnf {

inline constexpr char kLocalAtnfFileName[] = "Tessoral_ATNF.txt";
inline constexpr std::uint64_t kAtnfFileSizeLimit = 64ull * 1024 * 1024;

// The file's complete text: six header lines, one TAB-separated line per row, "# END <count>".
std::string SerializeCatalog(const Catalog& catalog);

} // namespace TessoralAtnf

// Program folder + "/Tessoral_ATNF.txt".
std::string LocalAtnfCatalogPath();

// The file's bytes unchanged. Throws TessoralAtnf::CatalogueError with the user's text when the file
// cannot be opened or read, or when it is empty or larger than 64 MiB.
std::string LoadLocalAtnfText(const std::string& path);

// Resets `catalog` and fills it from `text`. On false `message` holds one English sentence and
// `catalog` is partial; on true `message` is untouched and the catalogue has a version and rows.
bool ParseLocalAtnfCatalog(const std::string& text, TessoralAtnf::Catalog& catalog, std::string& message);
