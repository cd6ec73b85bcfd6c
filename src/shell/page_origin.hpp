#pragma once
// The one origin the window's page is served on, and the checks made against it before a
// request is answered, a navigation allowed or a web message from the page accepted.

#include <optional>
#include <string>
#include <string_view>

namespace quorvane {

// ".invalid" never resolves, so a request that were ever not intercepted could not leave
// the machine.
inline constexpr std::string_view kPageOrigin = "https://agent.quorvane.invalid";

// The URI is on the page's origin: the origin followed by "/" (not a longer host name, a
// port or user information that merely begin the same way).
bool is_page_uri(std::string_view uri);

// The path of a page URI without its query and fragment ("/styles/app.css"); none for a
// URI elsewhere.
std::optional<std::string> page_request_path(std::string_view uri);

}  // namespace quorvane
