// The error that the catalogue's file reading raises: its message is the text the user sees.
// The update worker and the lookup catch it; any other exception means something unexpected.
#pragma once

#include <stdexcept>
#include <string>

namespace TessoralAtnf {

class CatalogueError : public std::runtime_error {
public:
    explicit CatalogueError(const std::string& message) : std::runtime_error(message) {}
};

} // namespace TessoralAtnf
