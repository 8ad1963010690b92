// Outside text that reaches the settings code: any bytes as a settings file (ours, an older one being
// imported, one edited by hand) and as a typed number. The INI writer's output must read back to itself,
// and a number that parses must survive its JSON text.
#include "app/Formatting.h"
#include "app/JsonText.h"
#include "app/MemIniFile.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    TMemIniFile ini;
    ini.SetText(bytes);
    const std::string text = ini.Text();
    TMemIniFile again;
    again.SetText(text);
    if (again.Text() != text)
        std::abort();
    ini.WriteString("Observatory", "Name", "x");
    (void)ini.ReadString("observatory", "NAME", "");

    try {
        const double value = ParseFloatInvariant(bytes);
        if (!std::isfinite(value))
            std::abort();
        const double back = ParseFloatInvariant(JsonNumber(value));
        const double tolerance =
            std::max(std::fabs(value) * 1e-14, std::numeric_limits<double>::denorm_min());
        if (std::fabs(back - value) > tolerance)
            std::abort();
        (void)FormatFloat("0.000", value);
    } catch (const ConversionError&) {
    }
    return 0;
}
