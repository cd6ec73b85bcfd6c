// The QR raster and its PNG.
#include "core/pairing/pairing_qr.hpp"

#include <algorithm>
#include <climits>
#include <exception>

#include <fmt/format.h>

#include "image/png.hpp"
#include "qrcodegen.hpp"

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

}  // namespace

Result<std::vector<std::uint8_t>> pairing_qr_png(std::string_view text) {
  auto symbol = encode_symbol(text);
  if (!symbol) return Error{symbol.error()};

  const int modules = symbol->getSize();
  const long long side = static_cast<long long>(kPixelsPerModule) * modules + 2 * kMarginPixels;
  // The raster is indexed with int: a side whose square overflows is refused before it is made.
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

  return image::encode_png(raster, size, size, image::PixelFormat::Gray);
}

}  // namespace quorvane
