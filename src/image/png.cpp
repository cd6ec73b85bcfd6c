// stb_image_write is compiled here, its functions private to this file.
#include "image/png.hpp"

#include <climits>
#include <new>

#include <fmt/format.h>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>

namespace quorvane::image {
namespace {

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

Result<std::vector<std::uint8_t>> encode_png(std::span<const std::uint8_t> pixels, long long width,
                                             long long height, PixelFormat format) {
  const int channels = static_cast<int>(format);
  // stb_image_write takes sizes and the row stride as int and reports nothing but success or
  // failure, so a size it can't describe is refused here, before it reads a byte.
  const bool size_fits = width > 0 && height > 0 && width <= INT_MAX / channels &&
                         height <= INT_MAX / (width * channels);
  if (!size_fits || pixels.size() != static_cast<std::size_t>(width * height * channels)) {
    return Error{fmt::format("PNG header: invalid image size {}x{}", width, height)};
  }
  const int w = static_cast<int>(width);
  const int h = static_cast<int>(height);
  PngSink sink;
  if (!stbi_write_png_to_func(append_png_bytes, &sink, w, h, channels, pixels.data(), w * channels)) {
    return Error{"PNG data: stb_image_write could not encode the image"};
  }
  if (sink.out_of_memory) return Error{"PNG data: out of memory"};
  return std::move(sink.bytes);
}

}  // namespace quorvane::image
