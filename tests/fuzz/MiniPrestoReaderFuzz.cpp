// Feeds arbitrary bytes as a file to the analysis's SIGPROC reader: the header parser, then the
// first-spectrum check on whatever header it accepted. Every result must stay inside the input, and
// every refusal must say why.
#include "minipresto/Miniprestocontroller.h"
#include "minipresto/SigprocReader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The reader takes a path; an anonymous memory file keeps the run off the disk.
    const int fd = memfd_create("sigproc", MFD_CLOEXEC);
    if (fd < 0)
        std::abort();
    if (size > 0 && ::write(fd, data, size) != static_cast<ssize_t>(size))
        std::abort();
    const std::string path = "/proc/self/fd/" + std::to_string(fd);

    TMPSigprocHeader header;
    std::int64_t headerSize = -1, fileSize = -1;
    std::string error;
    const bool ok = TMiniPrestoController::ReadSigprocHeader(path, header, headerSize, fileSize, error);
    if (fileSize != static_cast<std::int64_t>(size) && !(fileSize == 0 && !ok))
        std::abort();
    if (ok != error.empty() || headerSize < 0 || headerSize > static_cast<std::int64_t>(size))
        std::abort();
    if (ok && (header.nchans < 1 || header.nbits < 1 || header.nifs < 1 || !(header.tsamp > 0.0)))
        std::abort();
    if (ok) {
        const std::int64_t spectra = TMiniPrestoController::CompleteSpectrumCount(header, headerSize, fileSize);
        const std::int64_t bytesPerSpectrum = SigprocBytesPerSpectrum(header);
        if (spectra < 0 || (spectra > 0 && spectra > (fileSize - headerSize) / bytesPerSpectrum))
            std::abort();
        QuickCheckStats stats;
        const bool first = TMiniPrestoController::ReadFirstSpectrum(path, header, headerSize, stats, error);
        if (first != error.empty())
            std::abort();
        if (first && (stats.Channels != header.nchans || spectra < 1))
            std::abort();
    }
    ::close(fd);
    return 0;
}
