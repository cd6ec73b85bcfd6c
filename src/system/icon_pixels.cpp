/*
 * Converts the shell's premultiplied BGRA icon pixels to straight RGBA in place, then encodes them
 * as PNG; icon_png_from_bgra always straightens before encoding, so the encoder receives RGBA
 * order.
 */
#include "system/icon_pixels.hpp"

#include <algorithm>
#include <utility>

#include "image/png.hpp"

namespace quorvane {

void straighten_icon_pixels(std::span<std::uint8_t> bgra) {
  const std::size_t pixels = bgra.size() / 4;
  bool has_alpha = false;
  // One non-zero alpha byte anywhere makes every pixel un-premultiplied; bytes past the last whole
  // group of four are never touched.
  for (std::size_t i = 0; i < pixels && !has_alpha; ++i) has_alpha = bgra[i * 4 + 3] != 0;

  for (std::size_t i = 0; i < pixels; ++i) {
    std::uint8_t* p = bgra.data() + i * 4;
    const unsigned blue = p[0], green = p[1], red = p[2], alpha = p[3];
    if (!has_alpha) {
      p[0] = static_cast<std::uint8_t>(red);
      p[2] = static_cast<std::uint8_t>(blue);
      p[3] = 255;
    } else if (alpha == 0) {
      std::fill_n(p, 4, std::uint8_t{0});
    } else {
      // Only a colour above its alpha (not a valid premultiplied value) reaches the clamp.
      const auto straight = [alpha](unsigned c) { return static_cast<std::uint8_t>(std::min(255u, c * 255 / alpha)); };
      // Red goes to byte 0 and blue to byte 2, turning BGRA into RGBA.
      p[0] = straight(red);
      p[1] = straight(green);
      p[2] = straight(blue);
    }
  }
}

std::optional<std::vector<std::uint8_t>> icon_png_from_bgra(std::vector<std::uint8_t> bgra, long long width,
                                                            long long height) {
  straighten_icon_pixels(bgra);
  auto png = image::encode_png(bgra, width, height, image::PixelFormat::Rgba);
  if (!png) return std::nullopt;
  return std::move(*png);
}

}  // namespace quorvane
