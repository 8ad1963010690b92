// The installed version and the maker's addresses, shown in the caption, the log and the update check.
#pragma once

inline constexpr char kTessoralVersion[] = "1.0.0";
inline constexpr char kTessoralReleaseDate[] = "18 October 2026";
inline constexpr char kMakerEmail[] = "contact@tessoral.example";
inline constexpr char kMakerWebAddress[] = "https://www.tessoral.example";
