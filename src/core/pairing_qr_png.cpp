// The QR raster and its PNG. stb_image_write is compiled here, with its functions private
// to this file, so that another part of the program may compile its own copy.
#include "core/pairing_qr.hpp"

#include <algorithm>
#include <climits>
#include <exception>
#include <new>

#include <fmt/format.h>

#include "qrcodegen.hpp"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>

namespace quorvane {
namespace {

constexpr int kPixelsPerModule = 8;
constexpr int kMarginPixels = 32;  // four modules of white on every side

Result<qrcodegen::QrCode> encode_symbol(std::string_view text) {
  try {
    using qrcodegen::QrCode;
    using qrcodegen::QrSegment;
    const std::string bytes(text);
    // makeSegments reads a C string; text holding a NUL byte goes in one byte segment.
    std::vector<QrSegment> segments =
        bytes.find('\0') == std::string::npos
            ? QrSegment::makeSegments(bytes.c_str())
            : std::vector<QrSegment>{QrSegment::makeBytes(std::vector<std::uint8_t>(bytes.begin(), bytes.end()))};
    // Level M exactly: encodeText would raise the level when the version has room to spare.
    return QrCode::encodeSegments(segments, QrCode::Ecc::MEDIUM, QrCode::MIN_VERSION,
                                  QrCode::MAX_VERSION, -1, /*boostEcl=*/false);
  } catch (const std::exception& e) {
    return Error{std::string("QR encode: ") + e.what()};
  }
}

struct PngSink {
  std::vector<std::uint8_t> bytes;
  bool out_of_memory = false;
};

void append_png_bytes(void* context, void* data, int size) {
  auto* sink = static_cast<PngSink*>(context);
  try {
    const auto* begin = static_cast<const std::uint8_t*>(data);
    sink->bytes.insert(sink->bytes.end(), begin, begin + size);
  } catch (const std::bad_alloc&) {
    sink->out_of_memory = true;
  }
}

}  // namespace

Result<std::vector<std::uint8_t>> pairing_qr_png(std::string_view text) {
  auto symbol = encode_symbol(text);
  if (!symbol) return Error{symbol.error()};

  const int modules = symbol->getSize();
  const long long side = static_cast<long long>(kPixelsPerModule) * modules + 2 * kMarginPixels;
  // stb_image_write takes the image size as int and reports nothing but success or failure.
  // The header's only inputs are the width and height, so a size it cannot describe is
  // refused here as a header failure; any failure of stb itself (allocation, compression)
  // happens while it encodes the image data, before it hands over a single byte, and is a
  // data failure.
  if (side <= 0 || side > INT_MAX / side) {
    return Error{fmt::format("PNG header: invalid image size {0}x{0}", side)};
  }
  const int size = static_cast<int>(side);

  std::vector<std::uint8_t> raster(static_cast<std::size_t>(size) * size, 255);
  for (int y = 0; y < modules; ++y) {
    for (int x = 0; x < modules; ++x) {
      if (!symbol->getModule(x, y)) continue;
      for (int row = 0; row < kPixelsPerModule; ++row) {
        auto* line = raster.data() + static_cast<std::size_t>(kMarginPixels + y * kPixelsPerModule + row) * size;
        std::fill_n(line + kMarginPixels + x * kPixelsPerModule, kPixelsPerModule, std::uint8_t{0});
      }
    }
  }

  PngSink sink;
  if (!stbi_write_png_to_func(append_png_bytes, &sink, size, size, 1, raster.data(), size)) {
    return Error{"PNG data: stb_image_write could not encode the image"};
  }
  if (sink.out_of_memory) return Error{"PNG data: out of memory"};
  return std::move(sink.bytes);
}

}  // namespace quorvane
