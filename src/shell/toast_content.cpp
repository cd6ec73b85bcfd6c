/*
 * Picks the toast's application id from the executable's folder and builds the toast XML with its
 * two texts escaped. append_xml_text decodes UTF-8 one code point at a time, replaces invalid
 * sequences and characters XML forbids with U+FFFD, then escapes the five markup characters.
 */
#include "shell/toast_content.hpp"

#include "shell/data_folder.hpp"
#include "text/ascii_case.hpp"
#include "text/utf.hpp"

namespace quorvane {

namespace {

// Where the windows preset builds the agent's executable (its one output folder, for
// every build type), seen from the end of the folder. Lower case, backslashes: the folder
// comes from GetModuleFileNameW.
constexpr std::string_view kBuildOutputFolder = "\\build\\windows\\src\\shell\\windows";

bool is_xml_char(char32_t c) {
  // Surrogates 0xD800-0xDFFF, 0xFFFE, 0xFFFF and control characters other than tab, LF and CR fall
  // outside these ranges.
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

void append_xml_text(std::string& out, std::string_view text) {
  while (!text.empty()) {
    const auto decoded = text::decode_utf8(text);
    const char32_t c = decoded.valid && is_xml_char(decoded.code_point) ? decoded.code_point : U'\uFFFD';
    text.remove_prefix(decoded.length);
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: text::append_utf8(out, c);
    }
  }
}

}  // namespace

std::string toast_app_id(const std::optional<std::string>& executable_folder) {
  if (!executable_folder) return std::string(kPowerShellAppId);
  // Lower-casing lets the match ignore how the path's case was reported; trailing separators are
  // trimmed first so "...\windows\" still matches, while a lone "\" is kept.
  std::string folder = text::ascii_lower(*executable_folder);
  while (folder.size() > 1 && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
  if (folder.ends_with(kBuildOutputFolder)) return std::string(kPowerShellAppId);
  return kBundleIdentifier;
}

std::string toast_xml(std::string_view title, std::string_view line) {
  std::string xml = "<toast><visual><binding template=\"ToastGeneric\"><text>";
  append_xml_text(xml, title);
  xml += "</text><text>";
  append_xml_text(xml, line);
  xml += "</text></binding></visual></toast>";
  return xml;
}

}  // namespace quorvane
