// Where the ATNF Pulsar Catalogue lives on the web: named in the local file's header and used by
// the updater to fetch the catalogue package.
#pragma once

namespace TessoralAtnf {

inline constexpr char kAtnfServiceHost[] = "https://www.atnf.csiro.au";
inline constexpr char kAtnfCataloguePagePath[] = "/research/pulsar/psrcat/";
inline constexpr char kAtnfPackagePath[] = "/research/pulsar/psrcat/psrcat_pkg.tar.gz";

} // namespace TessoralAtnf
