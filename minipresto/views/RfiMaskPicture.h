// The picture of the RFI time-frequency mask: channels from low frequency (left) to high (right),
// blocks from the start (top) to the end (bottom), resampled to the plot's pixels. Plain pixels, no
// toolkit; the mask plot wraps them in an image and draws it once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// Pixel colours as 0xffRRGGBB words (the layout of a 32-bit RGB image).
inline constexpr std::uint32_t kRfiNarrowbandColour = 0xffcd4646;   // 205, 70, 70
inline constexpr std::uint32_t kRfiOccupancyColour = 0xff9b69be;    // 155, 105, 190
inline constexpr std::uint32_t kRfiBandpassColour = 0xffe19b46;     // 225, 155, 70
inline constexpr std::uint32_t kRfiMaskedSwatchColour = 0xff96b9e8; // 150, 185, 232
inline constexpr std::uint32_t kRfiCleanColour = 0xffffffff;

// The class a pixel column shows after one more permanent channel of class channelClass falls on it:
// narrowband (2) always wins, occupancy (3) wins over bandpass/noise (1), which wins over nothing (0).
int RfiPixelClass(int pixelClass, int channelClass);

// Colour of a pixel: its class's colour when it has one, else the masked-fraction shade
// 150, 185, max(232 - trunc(120 f + 0.5), 90) with f = masked / cells when both are at least 1, else white.
std::uint32_t RfiMaskPixelColour(int pixelClass, std::int64_t maskedCells, std::int64_t cells);

struct RfiMaskPictureData {
    std::int64_t Channels = 0;               // n
    std::int64_t Blocks = 0;                 // B
    bool Descending = false;                 // channel 0 is the highest frequency (negative foff)
    std::span<const std::uint8_t> Permanent; // n entries, non-zero = rejected for the whole file
    std::span<const std::uint8_t> Class;     // n entries, reason code
    std::span<const std::uint8_t> Mask;      // cell of channel c and block b at c + b * n, non-zero = masked
};

// Fills width x height pixels; row y starts at pixels + y * wordsPerLine. Each pixel takes the channels
// trunc(x / width * n) .. trunc((x + 1) / width * n) - 1 and the blocks likewise, at least one of each.
// The cells of a pixel are counted once per pixel, so a paint visits every cell about once.
void RenderRfiMaskPicture(const RfiMaskPictureData& data, int width, int height, std::uint32_t* pixels,
                          std::ptrdiff_t wordsPerLine);
