#pragma once
// The one PNG encoder of the program (the pairing QR code, application icons): 8-bit
// samples, not interlaced, the whole file in memory. Pure; any thread.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "base/result.hpp"

namespace quorvane::image {

enum class PixelFormat : std::uint8_t {
  Gray = 1,  // one byte per pixel
  Rgba = 4,  // red, green, blue, alpha; straight (not premultiplied) alpha
};

// `pixels` holds width × height pixels, rows top to bottom, without padding. Errors:
// "PNG header: invalid image size WxH" (a size the format or the encoder can't describe,
// or a buffer of another length) and "PNG data: …" (the encoder failed).
Result<std::vector<std::uint8_t>> encode_png(std::span<const std::uint8_t> pixels, long long width,
                                             long long height, PixelFormat format);

}  // namespace quorvane::image
