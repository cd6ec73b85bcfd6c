#pragma once
// The web front end (every file under src/web/), built into the executable, looked up by
// path with its MIME type. The window shells serve it on their own origin; nothing is read
// from disk at run time.

#include <optional>
#include <span>
#include <string_view>

namespace quorvane {

// One file as the build embedded it: its path relative to src/web/ ("/" separators).
struct EmbeddedFile {
  std::string_view path;
  std::span<const unsigned char> bytes;
};

// Every embedded file (generated at build time).
std::span<const EmbeddedFile> embedded_web_files();

struct WebAsset {
  std::string_view path;
  std::string_view mime_type;  // e.g. "text/html"
  bool is_text = false;        // served with "; charset=utf-8"
  std::span<const unsigned char> bytes;

  std::string_view text() const { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }
};

// The MIME type by the file's extension (ASCII letters in any case);
// "application/octet-stream" for one this table doesn't know.
std::string_view mime_type_for(std::string_view path);

// The file for a request path: leading "/" removed, "" meaning "index.html"; exact match
// otherwise (no other normalisation, so nothing outside the embedded set can be named).
std::optional<WebAsset> find_web_asset(std::string_view request_path);

// Sent with every embedded file: only the page's own files run and load; images may also
// be data: URLs (the pairing QR code); the page talks to nothing over the network.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; font-src 'self'; "
    "connect-src 'none'; object-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

// The bridge script that every window injects at document start (src/web/bridge.js).
inline constexpr std::string_view kBridgeScriptPath = "bridge.js";

}  // namespace quorvane
