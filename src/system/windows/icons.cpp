// Application icons: the shell's 128 x 128 icon of an item, as a straight-alpha RGBA PNG.
#include <windows.h>
#include <shlobj.h>
#include <shobjidl.h>

#include "system/manual_apps.hpp"
#include "system/app_icons.hpp"
#include "system/icon_pixels.hpp"
#include "system/windows/com_apartment.hpp"
#include "system/windows/com_ptr.hpp"
#include "system/windows/operations.hpp"
#include "system/windows/wide_text.hpp"

namespace quorvane::windows {
namespace {

// The bitmap's pixels as 32-bit BGRA rows from top to bottom, at the bitmap's own size
// (the shell may choose another than the one asked).
IconBytes png_of_bitmap(HBITMAP bitmap) {
  BITMAP info{};
  if (GetObjectW(bitmap, sizeof info, &info) == 0 || info.bmWidth <= 0 || info.bmHeight <= 0) return std::nullopt;
  const LONG width = info.bmWidth;
  const LONG height = info.bmHeight;
  BITMAPINFO format{};
  format.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  format.bmiHeader.biWidth = width;
  format.bmiHeader.biHeight = -height;  // top-down rows
  format.bmiHeader.biPlanes = 1;
  format.bmiHeader.biBitCount = 32;
  format.bmiHeader.biCompression = BI_RGB;
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  HDC screen = GetDC(nullptr);
  const int lines = GetDIBits(screen, bitmap, 0, static_cast<UINT>(height), pixels.data(), &format, DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  if (lines == 0) return std::nullopt;
  return icon_png_from_bgra(std::move(pixels), width, height);
}

IconBytes render_icon(const std::string& source) {
  ComApartment com;
  const std::wstring name = to_wide(source);
  ComPtr<IShellItemImageFactory> factory;
  if (FAILED(SHCreateItemFromParsingName(name.c_str(), nullptr, __uuidof(IShellItemImageFactory), factory.put_void())) ||
      !factory)
    return std::nullopt;
  HBITMAP bitmap = nullptr;
  // The icon only, never a thumbnail of the file's content.
  if (FAILED(factory->GetImage(SIZE{kIconSize, kIconSize}, SIIGBF_ICONONLY, &bitmap)) || bitmap == nullptr)
    return std::nullopt;
  IconBytes png = png_of_bitmap(bitmap);
  DeleteObject(bitmap);
  return png;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> icon_png(const Shared<ManualAppStore>& manual_apps, IconCache& cache,
                                                  std::string_view app_id) {
  return cached_app_icon(manual_apps, cache, app_id, render_icon);
}

}  // namespace quorvane::windows
