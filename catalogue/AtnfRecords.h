// The pulsar catalogue in memory: one Row per pulsar, and the Catalog that holds them in file order.
// Filled by the local file parser and the native database parser; read by the lookup and the updater.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

namespace TessoralAtnf {

// The text that marks an unavailable value in every field.
inline constexpr char kMissingField[] = "*";
inline constexpr std::size_t kRowFieldCount = 8;

// Eight texts as the catalogue gives them ('.' as decimal point); the lookup converts them when needed.
struct Row {
    std::string PSRJ = kMissingField;
    std::string PSRB = kMissingField;
    std::string RAJ = kMissingField;
    std::string DECJ = kMissingField;
    std::string P0 = kMissingField;
    std::string P1 = kMissingField;
    std::string PEPOCH = kMissingField;
    std::string DM = kMissingField;

    // The fields in column order of the local catalogue file.
    std::array<std::string*, kRowFieldCount> Fields() {
        return {&PSRJ, &PSRB, &RAJ, &DECJ, &P0, &P1, &PEPOCH, &DM};
    }
    std::array<const std::string*, kRowFieldCount> Fields() const {
        return {&PSRJ, &PSRB, &RAJ, &DECJ, &P0, &P1, &PEPOCH, &DM};
    }

    bool operator==(const Row&) const = default;
};

struct Catalog {
    std::string version;
    std::vector<Row> rows;
};

} // namespace TessoralAtnf
