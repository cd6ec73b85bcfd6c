/*
 * Tests encode_png in two ways: it writes an image that stb_image decodes back to the same bytes,
 * with the expected header fields, and it refuses sizes that do not fit the pixel buffer, naming
 * the size in the error.
 */
#include "image/png.hpp"

#include <gtest/gtest.h>

#include <string>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#include <stb/stb_image.h>

namespace quorvane::image {
namespace {

TEST(EncodePng, RgbaRoundTripKeepsStraightAlphaAndRowOrder) {
  // 3 x 2: the rows must come out top to bottom and alpha must not be applied to colours.
  const std::vector<std::uint8_t> pixels = {
      255, 0,   0,   255, 0,  255, 0,  128, 0,   0,  255, 0,    //
      10,  20,  30,  40,  50, 60,  70, 80,  200, 100, 50, 255};
  auto png = encode_png(pixels, 3, 2, PixelFormat::Rgba);
  ASSERT_TRUE(png) << png.error();
  // 8 signature bytes plus the 25-byte IHDR chunk (length, type, 13 data bytes, CRC) come to 33,
  // so the output must hold more than the header. The bit depth, colour type and interlace bytes
  // sit at 24, 25 and 28.
  ASSERT_GT(png->size(), 33u);
  EXPECT_EQ(std::string(png->begin() + 1, png->begin() + 4), "PNG");
  EXPECT_EQ((*png)[24], 8);  // bit depth
  EXPECT_EQ((*png)[25], 6);  // colour type: RGBA
  EXPECT_EQ((*png)[28], 0);  // not interlaced

  int w = 0, h = 0, channels = 0;
  // Four channels are asked for, but channels reports the file's own count, which is 4 only
  // because the colour type is RGBA.
  unsigned char* decoded = stbi_load_from_memory(png->data(), static_cast<int>(png->size()), &w, &h, &channels, 4);
  ASSERT_NE(decoded, nullptr);
  EXPECT_EQ(w, 3);
  EXPECT_EQ(h, 2);
  EXPECT_EQ(channels, 4);
  // The first 12 bytes are the top row. Any flip of the rows, or any premultiplication such as the
  // 128-alpha green pixel losing value, would break the equality.
  EXPECT_EQ(std::vector<std::uint8_t>(decoded, decoded + pixels.size()), pixels);
  stbi_image_free(decoded);
}

TEST(EncodePng, RefusesSizesThatDoNotMatchTheBuffer) {
  const std::vector<std::uint8_t> four(4, 0);
  // Two RGBA pixels need 8 bytes, not 4, whereas 2x2 gray needs exactly 4 and is accepted. 1 << 40
  // shows that the size is printed in full, not cut down to 32 bits.
  EXPECT_EQ(encode_png(four, 2, 1, PixelFormat::Rgba).error(), "PNG header: invalid image size 2x1");
  EXPECT_EQ(encode_png(four, 0, 0, PixelFormat::Gray).error(), "PNG header: invalid image size 0x0");
  EXPECT_EQ(encode_png(four, -2, -2, PixelFormat::Gray).error(), "PNG header: invalid image size -2x-2");
  EXPECT_EQ(encode_png(four, 1LL << 40, 1, PixelFormat::Gray).error(),
            "PNG header: invalid image size 1099511627776x1");
  EXPECT_TRUE(encode_png(four, 2, 2, PixelFormat::Gray));
}

}  // namespace
}  // namespace quorvane::image
