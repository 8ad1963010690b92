// The analysis's own reader of SIGPROC filterbank files (32-bit float or packed unsigned 2-bit samples,
// one IF), separate from the inspection tools' reader. The header parser and the first-spectrum check
// are TMiniPrestoController's static methods; the geometry and the 2-bit unpacker below serve the
// passes that stream the data. Every read is bounded by the file's size.
#pragma once

#include "minipresto/SigprocHeader.h"

#include <cstdint>

// nchans x nifs x nbits / 8 in checked 64-bit arithmetic; 0 when a factor is not positive, the bit total
// is not whole bytes or the product overflows.
std::int64_t SigprocBytesPerSpectrum(const TMPSigprocHeader& header);

// Unpacks 2-bit samples, the least significant pair of each byte first, to 0, 1, 2 or 3. Writes
// valueCount floats. Throws std::runtime_error "Invalid buffer passed to 2-bit SIGPROC decoder." for a
// missing buffer or a negative count, and "2-bit SIGPROC block did not decode to the expected number of
// values." when the bytes run out first.
void DecodePacked2Bit(const std::uint8_t* bytes, std::int64_t byteCount, float* values,
                      std::int64_t valueCount);
