#pragma once
// Turning the shell's icon bitmap into the PNG that phones get. Pure; any thread.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quorvane {

// The width and height asked of the shell for every icon.
inline constexpr int kIconSize = 128;

// In place, from the 32-bit pixels the shell hands over (blue, green, red, alpha; alpha
// premultiplied) to straight RGBA. An icon whose alpha bytes are all 0 has no alpha at all:
// it becomes opaque with its colours kept. Otherwise each colour is un-premultiplied
// (value × 255 / alpha, truncated, at most 255) and a pixel with alpha 0 becomes all zero.
void straighten_icon_pixels(std::span<std::uint8_t> bgra);

// The RGBA PNG of a bitmap read as BGRA rows top to bottom (colours fixed on the way), or
// nothing when the size or the buffer is unusable.
std::optional<std::vector<std::uint8_t>> icon_png_from_bgra(std::vector<std::uint8_t> bgra, long long width,
                                                            long long height);

}  // namespace quorvane
