// Feeds arbitrary bytes to the SIGPROC header parser as a file. A header it accepts must lie inside
// the input and carry positive essential fields; a refusal must say why.
#include "filterbank/Sigprocheaderparser.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    std::vector<std::uint8_t> bytes(data, data + size);
    std::FILE* file = fmemopen(bytes.data(), bytes.size(), "rb");
    if (!file)
        return 0;
    TSigprocHeader header;
    TSigprocHeaderParser parser;
    const bool ok = parser.Parse(file, header);
    const long position = std::ftell(file);
    std::fclose(file);
    if (!ok) {
        if (parser.LastError().empty())
            std::abort();
        return 0;
    }
    if (!parser.LastError().empty() || header.HeaderSize > size ||
        position != static_cast<long>(header.HeaderSize))
        std::abort();
    if (header.nbits <= 0 || header.nchans <= 0 || header.nifs <= 0 || !(header.tsamp > 0.0))
        std::abort();
    return 0;
}
