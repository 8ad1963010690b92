// The local catalogue that window tests and benchmarks start with: one row, PSR J0332+5434 (B0329+54)
// with its ATNF timing, in the catalogue's own file format.
#pragma once

#include "catalogue/LocalAtnfCatalog.h"

#include <string>

namespace tessoral_test {

inline const char kTestCatalogueVersion[] = "2.6.1";

inline std::string ValidCatalogueText() {
    TessoralAtnf::Catalog catalog;
    catalog.version = kTestCatalogueVersion;
    TessoralAtnf::Row row;
    row.PSRJ = "J0332+5434";
    row.PSRB = "B0329+54";
    row.RAJ = "03:32:59.36";
    row.DECJ = "+54:34:43.6";
    row.P0 = "0.714519699726";
    row.P1 = "2.04820E-15";
    row.PEPOCH = "46473.00";
    row.DM = "26.7641";
    catalog.rows.push_back(row);
    return TessoralAtnf::SerializeCatalog(catalog);
}

} // namespace tessoral_test
