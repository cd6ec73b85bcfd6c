#include "core/pairing/pairing_qr.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "core/test_folder.hpp"
#include "text/base64.hpp"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#include <stb/stb_image.h>

namespace quorvane {
namespace {

const std::string kToken = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// One byte per pixel, row-major; at() bounds-checks, so a probe outside a failed or short decode
// throws rather than reading past the end.
struct GrayImage {
  int width = 0;
  int height = 0;
  int channels = 0;
  std::vector<std::uint8_t> pixels;
  std::uint8_t at(int x, int y) const { return pixels.at(static_cast<std::size_t>(y) * width + x); }
};

GrayImage decode_png(const std::vector<std::uint8_t>& png) {
  GrayImage image;
  // Asking stb_image for one component forces gray output; channels still receives the file's own
  // count, which is expected to be 1.
  unsigned char* data = stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &image.width,
                                              &image.height, &image.channels, 1);
  // On failure the image stays zero-sized, so the size assertions fail.
  if (data == nullptr) return image;
  image.pixels.assign(data, data + static_cast<std::size_t>(image.width) * image.height);
  stbi_image_free(data);
  return image;
}

TEST(PairingQrText, FillsHostPortAndToken) {
  EXPECT_EQ(pairing_qr_text("192.168.1.23", 8765, kToken),
            "quorvane://pair?host=192.168.1.23&port=8765&token=" + kToken);
}

class PairingQrPng : public ::testing::TestWithParam<const char*> {};

TEST_P(PairingQrPng, DrawsEightPixelModulesWithFourModuleMargin) {
  const std::string text = pairing_qr_text(GetParam(), 8765, kToken);
  auto png = pairing_qr_png(text);
  ASSERT_TRUE(png) << png.error();

  // IHDR: 8-bit grayscale; the file ends with IEND.
  ASSERT_GT(png->size(), 33u);
  // 33 bytes is the 8-byte signature plus the 25-byte IHDR chunk. That chunk holds a 4-byte
  // length, the type at 12, the width at 16, the height at 20, then bit depth at 24 and colour
  // type at 25. IEND sits 8 bytes from the end because a 4-byte CRC follows its type.
  EXPECT_EQ(std::string(png->begin() + 12, png->begin() + 16), "IHDR");
  EXPECT_EQ((*png)[24], 8);  // bit depth
  EXPECT_EQ((*png)[25], 0);  // colour type: grayscale
  EXPECT_EQ(std::string(png->end() - 8, png->end() - 4), "IEND");

  const GrayImage image = decode_png(*png);
  // 109-117 bytes at level M need version 7: 45 modules, 8 * 45 + 64 pixels.
  ASSERT_EQ(image.width, 424);
  ASSERT_EQ(image.height, 424);
  EXPECT_EQ(image.channels, 1);
  EXPECT_TRUE(std::all_of(image.pixels.begin(), image.pixels.end(), [](std::uint8_t p) { return p == 0 || p == 255; }));
  // The four corners lie in the 32-pixel margin; (31,32) and (32,31) are the pixels just beside
  // the symbol's first module.
  const std::pair<int, int> white[] = {{0, 0}, {423, 0}, {0, 423}, {423, 423}, {31, 32}, {32, 31}};
  for (auto [x, y] : white) {
    EXPECT_EQ(image.at(x, y), 255) << x << "," << y;
  }
  // Top-left finder pattern: dark corner module, light ring, dark centre, light separator.
  EXPECT_EQ(image.at(32, 32), 0);
  EXPECT_EQ(image.at(39, 39), 0);
  EXPECT_EQ(image.at(32 + 8 + 4, 32 + 8 + 4), 255);
  EXPECT_EQ(image.at(32 + 24 + 4, 32 + 24 + 4), 0);
  EXPECT_EQ(image.at(32 + 56 + 4, 32 + 56 + 4), 255);
}

INSTANTIATE_TEST_SUITE_P(Addresses, PairingQrPng, ::testing::Values("10.0.0.1", "192.168.100.200"));

TEST(PairingQrPng, TextTooLongForAnySymbolIsAnEncodeError) {
  // 3000 bytes of 0x80 exceed what the largest QR symbol can hold, so encoding must fail.
  auto png = pairing_qr_png(std::string(3000, '\x80'));
  ASSERT_FALSE(png);
  EXPECT_TRUE(png.error().starts_with("QR encode: ")) << png.error();
}

#ifndef _WIN32
// Another decoder reads back exactly the text, and pngcheck finds the file sound.
TEST(PairingQrPng, ZbarReadsTheTextBack) {
  // command -v succeeds only when both tools are on the PATH; otherwise the test is skipped, not
  // failed.
  if (std::system("command -v zbarimg >/dev/null && command -v pngcheck >/dev/null") != 0) {
    GTEST_SKIP() << "zbarimg or pngcheck is not installed";
  }
  TestFolder dir;
  const std::string text = pairing_qr_text("192.168.100.200", 8781, kToken);
  auto png = pairing_qr_png(text);
  ASSERT_TRUE(png);
  const auto file = dir / "qr.png";
  write_bytes(file, std::string(png->begin(), png->end()));
  // pngcheck -q exits with 0 for a file it finds valid.
  EXPECT_EQ(std::system(("pngcheck -q '" + file.string() + "' >/dev/null").c_str()), 0);

  // zbarimg --raw prints only the decoded text followed by a newline, which is why the expected
  // output adds one.
  FILE* pipe = ::popen(("zbarimg --raw -q '" + file.string() + "'").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string decoded;
  // The read loop below appends chunks until fread returns 0 at the end of the output.
  char buffer[512];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) decoded.append(buffer, n);
  EXPECT_EQ(::pclose(pipe), 0);
  EXPECT_EQ(decoded, text + "\n");
}
#endif

class IssuePairingQr : public ::testing::Test {
 protected:
  // The slot starts with a token already marked used, so tests can see whether a call replaced or
  // kept it.
  Guarded<PairingTokenSlot> slot_{PairingTokenSlot{"previous", {}, true}};
  std::optional<std::string> token() { return slot_.lock()->token; }
};

TEST_F(IssuePairingQr, RefusesWhileStoppedOrWithoutLanAddressLeavingTheSlot) {
  auto stopped = issue_pairing_qr(false, "10.79.0.1", 8765, slot_);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error(), "Start the agent before showing a pairing QR.");
  auto no_lan = issue_pairing_qr(true, std::nullopt, 8765, slot_);
  ASSERT_FALSE(no_lan);
  EXPECT_EQ(no_lan.error(), "Could not determine this PC's LAN IP.");
  EXPECT_EQ(token(), "previous");
  // Both refusals leave the old token and its used flag in place.
  EXPECT_TRUE(slot_.lock()->used);
}

TEST_F(IssuePairingQr, AnswersImageAddressAndLifetimeForANewToken) {
  auto qr = issue_pairing_qr(true, "10.79.0.1", 8770, slot_);
  ASSERT_TRUE(qr) << qr.error();
  EXPECT_EQ(qr->address, "10.79.0.1:8770");
  EXPECT_EQ(qr->ttl_secs, 60u);
  // ordered_json keeps the field order qrPngBase64, address, ttlSecs.
  EXPECT_EQ(nlohmann::ordered_json(*qr).dump(),
            R"({"qrPngBase64":")" + qr->qr_png_base64 + R"(","address":"10.79.0.1:8770","ttlSecs":60})");

  const std::string issued = token().value();
  ASSERT_EQ(issued.size(), 64u);
  auto png = text::base64_decode(qr->qr_png_base64);
  ASSERT_TRUE(png);
  // Rendering the same text again gives the same bytes, so the image encodes the newly issued
  // token.
  EXPECT_EQ(*png, pairing_qr_png(pairing_qr_text("10.79.0.1", 8770, issued)).value());
  // Consuming succeeds, so the new token does not carry over the used flag the slot held before.
  EXPECT_TRUE(consume_pairing_token(*slot_.lock(), issued));
}

TEST_F(IssuePairingQr, StoppedPortReadsAsFirstPortOfTheRange) {
  // Port 0, the stopped case, is reported as 8765.
  auto qr = issue_pairing_qr(true, "10.79.0.1", 0, slot_);
  ASSERT_TRUE(qr);
  EXPECT_EQ(qr->address, "10.79.0.1:8765");
}

TEST_F(IssuePairingQr, EachIssueReplacesTheTokenAndCancelWithdrawsIt) {
  ASSERT_TRUE(issue_pairing_qr(true, "10.79.0.1", 8765, slot_));
  const std::string first = token().value();
  ASSERT_TRUE(issue_pairing_qr(true, "10.79.0.1", 8765, slot_));
  const std::string second = token().value();
  // Once replaced, the first token no longer matches.
  EXPECT_FALSE(consume_pairing_token(*slot_.lock(), first));
  EXPECT_TRUE(consume_pairing_token(*slot_.lock(), second));

  cancel_pairing_qr(slot_);  // a used token goes too
  EXPECT_EQ(token(), std::nullopt);
  EXPECT_FALSE(consume_pairing_token(*slot_.lock(), second));
  // Cancelling an already empty slot leaves it empty.
  cancel_pairing_qr(slot_);
  EXPECT_EQ(token(), std::nullopt);
}

}  // namespace
}  // namespace quorvane
