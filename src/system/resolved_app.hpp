#pragma once
// The application that a picked or dropped file stands for.

#include <optional>
#include <string>

namespace quorvane {

struct ResolvedApp {
  std::string app_id;                    // the executable's path, or "url:" + web address
  std::string name;                      // proposed display name; the user may change it
  std::optional<std::string> icon_path;  // for a web shortcut, the icon file it names
  friend bool operator==(const ResolvedApp&, const ResolvedApp&) = default;
};

}  // namespace quorvane
