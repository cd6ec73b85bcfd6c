/*
 * Maps embedded web files and request paths to MIME types. mime_entry takes the text after the
 * last dot of the final path segment and compares it case-insensitively with a fixed table.
 * find_web_asset strips leading slashes, defaults to index.html, finds the exact embedded path and
 * attaches that entry's type and text flag, falling back to application/octet-stream.
 */
#include "shell/web_assets.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace quorvane {
namespace {

struct MimeEntry {
  std::string_view extension;
  std::string_view type;
  bool is_text;
};

constexpr std::array kMimeTypes{
    MimeEntry{"html", "text/html", true},         MimeEntry{"htm", "text/html", true},
    MimeEntry{"js", "text/javascript", true},     MimeEntry{"mjs", "text/javascript", true},
    MimeEntry{"css", "text/css", true},           MimeEntry{"json", "application/json", true},
    MimeEntry{"map", "application/json", true},   MimeEntry{"txt", "text/plain", true},
    MimeEntry{"svg", "image/svg+xml", true},      MimeEntry{"png", "image/png", false},
    MimeEntry{"ico", "image/x-icon", false},      MimeEntry{"jpg", "image/jpeg", false},
    MimeEntry{"jpeg", "image/jpeg", false},       MimeEntry{"gif", "image/gif", false},
    MimeEntry{"webp", "image/webp", false},       MimeEntry{"woff", "font/woff", false},
    MimeEntry{"woff2", "font/woff2", false},      MimeEntry{"ttf", "font/ttf", false},
    MimeEntry{"otf", "font/otf", false},
};

// Folds only ASCII A-Z; ranges::equal also needs equal lengths, so "htm" never matches "html".
bool ascii_iequal(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return fold(x) == fold(y);
  });
}

const MimeEntry* mime_entry(std::string_view path) {
  const auto slash = path.rfind('/');
  const auto dot = path.rfind('.');
  // No dot, or a dot only in a folder name ("a.b/file"), means no extension; "file." gives an
  // empty extension, which no entry matches.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return nullptr;
  const std::string_view extension = path.substr(dot + 1);
  for (const auto& entry : kMimeTypes)
    if (ascii_iequal(entry.extension, extension)) return &entry;
  return nullptr;
}

}  // namespace

std::string_view mime_type_for(std::string_view path) {
  const MimeEntry* entry = mime_entry(path);
  return entry ? entry->type : "application/octet-stream";
}

std::optional<WebAsset> find_web_asset(std::string_view request_path) {
  while (request_path.starts_with('/')) request_path.remove_prefix(1);
  if (request_path.empty()) request_path = "index.html";
  const auto files = embedded_web_files();
  auto it = std::ranges::find(files, request_path, &EmbeddedFile::path);
  if (it == files.end()) return std::nullopt;
  const MimeEntry* entry = mime_entry(it->path);
  // The returned path and bytes view the embedded table directly, and the type views the MIME
  // table, so nothing is copied.
  return WebAsset{it->path, entry ? entry->type : "application/octet-stream", entry && entry->is_text, it->bytes};
}

}  // namespace quorvane
