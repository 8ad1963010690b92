// The mask picture's pixel rule: class priority, the masked-fraction shade, the frequency direction,
// and the whole picture against a pixel-by-pixel reference written here.
#include "minipresto/views/RfiMaskPicture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

std::uint32_t Rgb(int r, int g, int b) {
    return 0xff000000u | (r << 16) | (g << 8) | b;
}

TEST(RfiMaskPicture, ClassPriorityInASharedColumn) {
    struct Case {
        std::vector<int> classes; // of the permanent channels that fall on the column, in order
        int shown;
    };
    const Case cases[] = {{{}, 0},           {{1}, 1},    {{1, 2}, 2},    {{2, 1}, 2},
                          {{3, 1}, 3},       {{1, 3}, 3}, {{2, 3}, 2},    {{3, 2}, 2},
                          {{1, 3, 1, 2}, 2}, {{0, 1}, 1}, {{3, 1, 0}, 3}, {{7, 1}, 1}};
    for (const Case& test : cases) {
        int shown = 0;
        for (int k : test.classes)
            shown = RfiPixelClass(shown, k);
        EXPECT_EQ(shown, test.shown) << ::testing::PrintToString(test.classes);
    }
}

TEST(RfiMaskPicture, PixelColours) {
    struct Case {
        int pixelClass;
        std::int64_t masked, cells;
        std::uint32_t colour;
    };
    const Case cases[] = {
        {2, 0, 0, Rgb(205, 70, 70)},    {3, 5, 10, Rgb(155, 105, 190)},  {1, 0, 4, Rgb(225, 155, 70)},
        {0, 0, 10, Rgb(255, 255, 255)}, {0, 3, 0, Rgb(255, 255, 255)},   {0, 1, 1, Rgb(150, 185, 112)},
        {0, 1, 2, Rgb(150, 185, 172)},  {0, 1, 240, Rgb(150, 185, 231)}, {0, 1, 241, Rgb(150, 185, 232)},
        {0, 3, 4, Rgb(150, 185, 142)},
    };
    for (const Case& test : cases)
        EXPECT_EQ(RfiMaskPixelColour(test.pixelClass, test.masked, test.cells), test.colour)
            << test.pixelClass << " " << test.masked << "/" << test.cells;
}

struct Picture {
    int width, height;
    std::vector<std::uint32_t> pixels;
    std::uint32_t At(int x, int y) const { return pixels[y * width + x]; }
};

Picture Render(const RfiMaskPictureData& data, int width, int height) {
    Picture picture{width, height, std::vector<std::uint32_t>(width * height, 0)};
    RenderRfiMaskPicture(data, width, height, picture.pixels.data(), width);
    return picture;
}

// The plot's rule pixel by pixel, as the plot is described: blocks and channels of the pixel, the
// class competition and the counts.
Picture Reference(const RfiMaskPictureData& d, int pw, int ph) {
    Picture picture{pw, ph, std::vector<std::uint32_t>(pw * ph, 0)};
    const std::int64_t n = d.Channels, B = d.Blocks;
    for (int y = 0; y < ph; ++y) {
        std::int64_t b0 = std::trunc(static_cast<double>(y) / ph * B);
        std::int64_t b1 = std::trunc(static_cast<double>(y + 1) / ph * B) - 1;
        b0 = b0 < 0 ? 0 : (b0 > B - 1 ? B - 1 : b0);
        b1 = b1 < b0 ? b0 : b1;
        b1 = b1 > B - 1 ? B - 1 : b1;
        for (int x = 0; x < pw; ++x) {
            std::int64_t l0 = std::trunc(static_cast<double>(x) / pw * n);
            std::int64_t l1 = std::trunc(static_cast<double>(x + 1) / pw * n) - 1;
            l0 = l0 < 0 ? 0 : (l0 > n - 1 ? n - 1 : l0);
            l1 = l1 < l0 ? l0 : l1;
            l1 = l1 > n - 1 ? n - 1 : l1;
            int K = 0;
            std::int64_t T = 0, M = 0;
            for (std::int64_t l = l0; l <= l1; ++l) {
                const std::int64_t c = d.Descending ? n - 1 - l : l;
                if (d.Permanent[c]) {
                    const int k = d.Class[c];
                    if (k == 2 || (k == 3 && K != 2) || (k == 1 && K == 0))
                        K = k;
                }
                for (std::int64_t b = b0; b <= b1; ++b) {
                    const std::int64_t cell = c + b * n;
                    if (cell < static_cast<std::int64_t>(d.Mask.size())) {
                        ++T;
                        M += d.Mask[cell] != 0;
                    }
                }
            }
            std::uint32_t colour = Rgb(255, 255, 255);
            if (K == 2)
                colour = Rgb(205, 70, 70);
            else if (K == 3)
                colour = Rgb(155, 105, 190);
            else if (K == 1)
                colour = Rgb(225, 155, 70);
            else if (M >= 1 && T >= 1) {
                const int blue = 232 - static_cast<int>(std::trunc(120.0 * M / T + 0.5));
                colour = Rgb(150, 185, blue < 90 ? 90 : blue);
            }
            picture.pixels[y * pw + x] = colour;
        }
    }
    return picture;
}

// Four channels over eight columns and two blocks over four rows: every cell is a 2 x 2 square.
TEST(RfiMaskPicture, LowFrequencyOnTheLeftWhateverTheChannelOrder) {
    // Ascending: channel 1 masked in block 0, channel 3 rejected as bandpass/noise.
    std::vector<std::uint8_t> permanent{0, 0, 0, 1}, classes{0, 0, 0, 1}, mask{0, 1, 0, 0, 0, 0, 0, 0};
    // Descending, the same sky: file channel c is display channel 3 - c.
    std::vector<std::uint8_t> permanentDown{1, 0, 0, 0}, classesDown{1, 0, 0, 0},
        maskDown{0, 0, 1, 0, 0, 0, 0, 0};
    const Picture up = Render({4, 2, false, permanent, classes, mask}, 8, 4);
    const Picture down = Render({4, 2, true, permanentDown, classesDown, maskDown}, 8, 4);
    EXPECT_EQ(up.pixels, down.pixels);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) {
            std::uint32_t expected = Rgb(255, 255, 255);
            if (x >= 6)
                expected = Rgb(225, 155, 70);
            else if (x >= 2 && x < 4 && y < 2)
                expected = Rgb(150, 185, 112);
            EXPECT_EQ(up.At(x, y), expected) << x << "," << y;
        }
}

// Eight channels on four columns, four blocks on two rows: each pixel holds 2 x 2 cells.
TEST(RfiMaskPicture, SharedPixelsCountTheirCells) {
    std::vector<std::uint8_t> permanent(8, 0), classes(8, 0), mask(32, 0);
    permanent[2] = permanent[3] = permanent[4] = permanent[5] = 1;
    classes[2] = 1;
    classes[3] = 2; // column 1: bandpass/noise and narrowband -> narrowband
    classes[4] = 3;
    classes[5] = 1;      // column 2: occupancy and bandpass/noise -> occupancy
    mask[0 + 0 * 8] = 1; // column 0, row 0: 1 of 4 cells
    mask[7 + 2 * 8] = mask[6 + 3 * 8] = mask[7 + 3 * 8] = 1; // column 3, row 1: 3 of 4
    const Picture picture = Render({8, 4, false, permanent, classes, mask}, 4, 2);
    const std::uint32_t expected[2][4] = {
        {Rgb(150, 185, 202), Rgb(205, 70, 70), Rgb(155, 105, 190), Rgb(255, 255, 255)},
        {Rgb(255, 255, 255), Rgb(205, 70, 70), Rgb(155, 105, 190), Rgb(150, 185, 142)}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(picture.At(x, y), expected[y][x]) << x << "," << y;
}

// Random masks and classes, more and fewer channels and blocks than pixels, either channel order.
TEST(RfiMaskPicture, SameAsThePixelByPixelRule) {
    struct Case {
        std::int64_t channels, blocks;
        int width, height;
        bool descending;
        std::int64_t missingCells = 0; // a mask shorter than the plane: the cells beyond it do not count
    };
    const Case cases[] = {{1024, 31, 660, 219, false}, {1024, 31, 660, 219, true}, {7, 3, 100, 50, false},
                          {300, 500, 97, 41, true},    {1, 1, 21, 21, false},      {64, 1, 21, 300, true},
                          {50, 20, 37, 23, false, 17}, {50, 20, 37, 23, true, 77}};
    std::uint32_t state = 99;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    for (const Case& test : cases) {
        std::vector<std::uint8_t> permanent(test.channels), classes(test.channels),
            mask(test.channels * test.blocks - test.missingCells);
        for (std::int64_t c = 0; c < test.channels; ++c) {
            permanent[c] = next() % 10 == 0;
            classes[c] = permanent[c] ? 1 + next() % 3 : 0;
        }
        for (auto& cell : mask)
            cell = next() % 4 == 0;
        const RfiMaskPictureData data{test.channels, test.blocks, test.descending, permanent, classes, mask};
        EXPECT_EQ(Render(data, test.width, test.height).pixels,
                  Reference(data, test.width, test.height).pixels)
            << test.channels << " x " << test.blocks << " on " << test.width << " x " << test.height;
    }
}

} // namespace
