// Outside text that reaches the archive: any bytes as a recording's JSON sidecar (the line reader must
// keep its list rules), as a line of an observation summary CSV (what it splits must quote and split
// back to itself) and as a source name that becomes a folder name.
#include "archive/ArchiveFiles.h"
#include "archive/ArchiveText.h"
#include "tests/fuzz/FuzzCheck.h"

#include <algorithm>
#include <cstdint>
#include <string>

using tessoral_fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    NameValueList fields;
    const int recognised = ParseJsonSummaryText(bytes, fields);
    Check(static_cast<std::size_t>(recognised) >= fields.Count());
    // A sidecar key holding '=' cannot be told from its value in a name=value line (the list's own
    // rule); the recorder writes none, so names are unique only among the others.
    bool equalsInAKey = false;
    for (std::size_t i = 0; i < fields.Count(); ++i) {
        const std::string& line = fields.Lines()[i];
        equalsInAKey = equalsInAKey || std::count(line.begin(), line.end(), '=') > 1;
        Check(!NameValueList::ValueOf(line).empty() || equalsInAKey);
        for (std::size_t j = 0; j < i && !equalsInAKey; ++j)
            Check(!SameText(NameValueList::NameOf(fields.Lines()[j]), NameValueList::NameOf(line)));
    }

    std::string key, value;
    if (CsvSplitKeyValue(bytes, key, value)) {
        std::string keyBack, valueBack;
        Check(CsvSplitKeyValue(CsvQuote(key) + "," + CsvQuote(value), keyBack, valueBack));
        Check(keyBack == key && valueBack == value);
    }

    const std::string name = SanitizeFileName(bytes);
    Check(!name.empty());
    std::size_t codePoints = 0;
    for (char c : name) {
        Check(static_cast<unsigned char>(c) >= 32 && std::string("<>:\"/\\|?*").find(c) == std::string::npos);
        codePoints += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }
    Check(codePoints <= 70);
    (void)IsSafeArchiveEntry(bytes);
    (void)JsonUnquote(bytes);
    return 0;
}
