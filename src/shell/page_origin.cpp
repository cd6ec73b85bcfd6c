/*
 * Tests whether a URI is on the page's origin and extracts its path with query and fragment
 * dropped; any other URI yields none.
 */
#include "shell/page_origin.hpp"

namespace quorvane {

bool is_page_uri(std::string_view uri) {
  return uri.size() > kPageOrigin.size() && uri.substr(0, kPageOrigin.size()) == kPageOrigin &&
         uri[kPageOrigin.size()] == '/';
}

std::optional<std::string> page_request_path(std::string_view uri) {
  if (!is_page_uri(uri)) return std::nullopt;
  std::string_view path = uri.substr(kPageOrigin.size());
  // With no "?" or "#", find_first_of gives npos and the whole path is kept.
  return std::string(path.substr(0, path.find_first_of("?#")));
}

}  // namespace quorvane
