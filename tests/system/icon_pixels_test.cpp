#include "system/icon_pixels.hpp"

#include <gtest/gtest.h>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#include <stb/stb_image.h>

namespace quorvane {
namespace {

using Pixels = std::vector<std::uint8_t>;

Pixels straightened(Pixels bgra) {
  straighten_icon_pixels(bgra);
  return bgra;
}

TEST(StraightenIconPixels, PremultipliedAlphaIsUndoneWithTruncationAndClamp) {
  // blue, green, red, alpha in; red, green, blue, alpha out.
  EXPECT_EQ(straightened({64, 128, 32, 128}), (Pixels{63, 255, 127, 128}));
  EXPECT_EQ(straightened({200, 10, 10, 100}), (Pixels{25, 25, 255, 100}));  // blue above its alpha
  EXPECT_EQ(straightened({255, 255, 255, 255}), (Pixels{255, 255, 255, 255}));
  // A transparent pixel beside an opaque one loses its colour bytes.
  EXPECT_EQ(straightened({9, 8, 7, 0, 1, 2, 3, 255}), (Pixels{0, 0, 0, 0, 3, 2, 1, 255}));
}

TEST(StraightenIconPixels, AnIconWithoutAlphaBecomesOpaqueWithItsColours) {
  EXPECT_EQ(straightened({10, 20, 30, 0, 0, 0, 0, 0, 255, 1, 2, 0}),
            (Pixels{30, 20, 10, 255, 0, 0, 0, 255, 2, 1, 255, 255}));
}

TEST(IconPngFromBgra, EncodesTheFixedPixelsAtTheBitmapsOwnSize) {
  // 2 x 1, another size than the one asked of the shell.
  auto png = icon_png_from_bgra({64, 128, 32, 128, 0, 0, 0, 0}, 2, 1);
  ASSERT_TRUE(png);
  int w = 0, h = 0, channels = 0;
  unsigned char* rgba = stbi_load_from_memory(png->data(), static_cast<int>(png->size()), &w, &h, &channels, 4);
  ASSERT_NE(rgba, nullptr);
  EXPECT_EQ(w, 2);
  EXPECT_EQ(h, 1);
  EXPECT_EQ(channels, 4);
  EXPECT_EQ(Pixels(rgba, rgba + 8), (Pixels{63, 255, 127, 128, 0, 0, 0, 0}));
  stbi_image_free(rgba);
  EXPECT_FALSE(icon_png_from_bgra({1, 2, 3}, 1, 1));
  EXPECT_FALSE(icon_png_from_bgra({}, 0, 0));
}

}  // namespace
}  // namespace quorvane
