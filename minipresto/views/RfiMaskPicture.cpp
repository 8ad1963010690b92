/*
 * Turns a channel × block mask into 32-bit pixels. Covered maps each pixel column to a span of
 * display channels, and each row to a span of blocks. A column with permanently rejected channels
 * takes a class through RfiPixelClass. Otherwise each row tallies masked and counted cells per
 * file channel, and each column sums its channels. RfiMaskPixelColour turns the class or the
 * masked fraction into a colour.
 */
#include "minipresto/views/RfiMaskPicture.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// These codes match the entries of the Class span. 0 means no class.
constexpr int kClassBandpass = 1;
constexpr int kClassNarrowband = 2;
constexpr int kClassOccupancy = 3;
constexpr int kShadeRed = 150, kShadeGreen = 185, kShadeBlue = 232, kShadeBlueFloor = 90;
constexpr double kShadeDepth = 120.0;

struct Span {
    std::int64_t first = 0;
    std::int64_t last = 0;
};

// The items (channels or blocks) that pixel i of `pixels` covers: at least one, inside 0..items - 1.
Span Covered(int i, int pixels, std::int64_t items) {
    // Example: pixel 2 of 4 over 10 items gives first trunc(5) = 5 and last trunc(7.5) − 1 = 6.
    // With more pixels than items, pixel 1 of 10 over 4 items gives 0 and −1, and the max below
    // lifts last to 0. items must be at least 1, which RenderRfiMaskPicture checks first.
    std::int64_t first = static_cast<std::int64_t>(static_cast<double>(i) / pixels * items);
    std::int64_t last = static_cast<std::int64_t>(static_cast<double>(i + 1) / pixels * items) - 1;
    first = std::clamp<std::int64_t>(first, 0, items - 1);
    last = std::min(std::max(last, first), items - 1);
    return {first, last};
}

} // namespace

int RfiPixelClass(int pixelClass, int channelClass) {
    // Because of the order of these tests, a channel code other than 1, 2 or 3 leaves pixelClass
    // unchanged.
    if (channelClass == kClassNarrowband)
        return kClassNarrowband;
    if (channelClass == kClassOccupancy && pixelClass != kClassNarrowband)
        return kClassOccupancy;
    if (channelClass == kClassBandpass && pixelClass == 0)
        return kClassBandpass;
    return pixelClass;
}

std::uint32_t RfiMaskPixelColour(int pixelClass, std::int64_t maskedCells, std::int64_t cells) {
    switch (pixelClass) {
    case kClassNarrowband:
        return kRfiNarrowbandColour;
    case kClassOccupancy:
        return kRfiOccupancyColour;
    case kClassBandpass:
        return kRfiBandpassColour;
    default:
        break;
    }
    // A pixel with no masked cells, or with no counted cells, is white.
    if (maskedCells < 1 || cells < 1)
        return kRfiCleanColour;
    const double fraction = static_cast<double>(maskedCells) / static_cast<double>(cells);
    // Example: half the cells masked gives trunc(120 × 0.5 + 0.5) = 60, so blue is 172. A fully
    // masked pixel gives 232 − 120 = 112.
    const int blue =
        std::max(kShadeBlue - static_cast<int>(std::trunc(kShadeDepth * fraction + 0.5)), kShadeBlueFloor);
    return 0xff000000u | (kShadeRed << 16) | (kShadeGreen << 8) | static_cast<std::uint32_t>(blue);
}

void RenderRfiMaskPicture(const RfiMaskPictureData& data, int width, int height, std::uint32_t* pixels,
                          std::ptrdiff_t wordsPerLine) {
    // For an empty size or empty data the buffer is not touched at all.
    if (width <= 0 || height <= 0 || data.Channels <= 0 || data.Blocks <= 0)
        return;
    const std::int64_t n = data.Channels;
    const std::int64_t cells = static_cast<std::int64_t>(data.Mask.size());
    // Columns: their display channels and the class that their permanent channels give them.
    std::vector<Span> columns(width);
    std::vector<int> columnClass(width, 0);
    for (int x = 0; x < width; ++x) {
        columns[x] = Covered(x, width, n);
        for (std::int64_t l = columns[x].first; l <= columns[x].last; ++l) {
            // Display channel l is file channel n − 1 − l when channel 0 is the highest frequency,
            // so low frequencies stay on the left.
            const std::int64_t c = data.Descending ? n - 1 - l : l;
            // Channels beyond the Permanent or Class spans add no class.
            if (c < static_cast<std::int64_t>(data.Permanent.size()) && data.Permanent[c] != 0 &&
                c < static_cast<std::int64_t>(data.Class.size()))
                columnClass[x] = RfiPixelClass(columnClass[x], data.Class[c]);
        }
    }
    // Per row, the masked and counted cells of every file channel over the row's blocks, in one
    // contiguous sweep of each block; then each column adds up its channels.
    std::vector<std::uint32_t> channelMasked(n), channelCounted(n);
    for (int y = 0; y < height; ++y) {
        const Span rows = Covered(y, height, data.Blocks);
        // The counters hold one row only, so they are reset for every row.
        std::fill(channelMasked.begin(), channelMasked.end(), 0);
        std::fill(channelCounted.begin(), channelCounted.end(), 0);
        for (std::int64_t b = rows.first; b <= rows.last; ++b) {
            // Example: n = 4, a mask of 10 cells and b = 2 give 10 − 8 = 2, so only channels 0 and
            // 1 of that block are counted.
            const std::int64_t inside = std::clamp<std::int64_t>(cells - b * n, 0, n);
            const std::uint8_t* block = data.Mask.data() + b * n;
            for (std::int64_t c = 0; c < inside; ++c) {
                channelMasked[c] += block[c] != 0;
                ++channelCounted[c];
            }
        }
        // wordsPerLine may exceed width when image rows are padded.
        std::uint32_t* line = pixels + y * wordsPerLine;
        for (int x = 0; x < width; ++x) {
            std::int64_t masked = 0, counted = 0;
            // Class columns skip the sums, because their colour depends only on the class.
            if (columnClass[x] == 0) {
                // The display channels l0..l1 are file channels l0..l1, or n-1-l1..n-1-l0 when descending.
                const std::int64_t first = data.Descending ? n - 1 - columns[x].last : columns[x].first;
                const std::int64_t last = data.Descending ? n - 1 - columns[x].first : columns[x].last;
                for (std::int64_t c = first; c <= last; ++c) {
                    masked += channelMasked[c];
                    counted += channelCounted[c];
                }
            }
            line[x] = RfiMaskPixelColour(columnClass[x], masked, counted);
        }
    }
}
