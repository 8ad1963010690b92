// The downloaded version file is outside input: any bytes must give a clean answer.
#include "app/UpdateCheck.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::optional<std::string> version =
        FindPublishedVersion(std::string(reinterpret_cast<const char*>(data), size));
    if (version) {
        // A found version is never empty and never starts or ends with a blank.
        if (version->empty() || static_cast<unsigned char>(version->front()) <= ' ' ||
            static_cast<unsigned char>(version->back()) <= ' ')
            std::abort();
    }
    return 0;
}
