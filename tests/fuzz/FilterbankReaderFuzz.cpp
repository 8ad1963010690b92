// Opens arbitrary bytes as a filterbank file and reads spectra from it: single spectra at both ends
// and a block, then a waterfall of the whole file. The geometry must add up to the file size and
// nothing may be read past the end.
#include "filterbank/Filterbankreader.h"
#include "filterbank/Waterfallengine.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::uint32_t kMaxBlockSpectra = 64;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int fd = memfd_create("fuzz.fil", 0);
    if (fd < 0)
        return 0;
    if (size > 0 && write(fd, data, size) != static_cast<ssize_t>(size)) {
        close(fd);
        return 0;
    }
    TFilterbankReader reader;
    const bool opened = reader.Open("/proc/self/fd/" + std::to_string(fd));
    close(fd);
    if (!opened) {
        if (reader.LastError().empty() || reader.IsOpen())
            std::abort();
        return 0;
    }
    const std::uint64_t spectra = reader.SpectrumCount();
    const std::uint64_t perSpectrum = reader.SamplesPerSpectrum();
    if (spectra == 0 || reader.FileSize() != size ||
        reader.Header().HeaderSize + spectra * reader.BytesPerSpectrum() + reader.TrailingBytes() != size ||
        reader.TrailingBytes() >= reader.BytesPerSpectrum())
        std::abort();
    // Each sample takes at least one bit of the file, so this buffer stays small.
    const std::uint32_t blockSpectra =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(spectra, kMaxBlockSpectra));
    std::vector<float> out(perSpectrum * blockSpectra);
    const std::uint32_t capacity =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(perSpectrum, UINT32_MAX));
    const bool decodable = reader.ReadSpectrum(0, out.data(), capacity);
    if (!decodable && reader.LastError().empty())
        std::abort();
    if (reader.ReadSpectrum(spectra - 1, out.data(), capacity) != decodable)
        std::abort();
    if (reader.ReadSpectra(spectra - blockSpectra, blockSpectra, out.data(), out.size()) != decodable)
        std::abort();
    if (reader.ReadSpectrum(spectra, out.data(), capacity))
        std::abort();

    // The waterfall maps rows to channels and columns to spectra with the header's own numbers.
    TWaterfallEngine engine;
    TWaterfallImage image;
    const bool built = engine.Build(reader, TWaterfallOptions{}, image);
    if (built != (decodable && reader.Header().nifs == 1))
        std::abort();
    if (built && (image.Width <= 0 || image.Height <= 0 || image.LastSpectrum != spectra - 1))
        std::abort();
    if (!built && (image.Pixels || engine.LastError().empty()))
        std::abort();
    return 0;
}
