#include "system/launch_dispatch.hpp"

#include "system/launch_rules.hpp"
#include "text/ascii_case.hpp"

namespace quorvane {

Result<bool> launch_app_with(std::string_view target, const LaunchSteps& steps) {
  // The prefixes count only in lower case; "AUMID:…" and "URL:…" are paths.
  if (target.starts_with(kAumidPrefix)) {
    // The rest is used as it is: an empty id opens the Applications folder itself.
    const std::string aumid(target.substr(kAumidPrefix.size()));
    if (!steps.shell_open("shell:AppsFolder\\" + aumid)) return Error{"Could not launch app (AUMID \"" + aumid + "\")"};
    return false;
  }
  if (target.starts_with(kUrlPrefix)) {
    // Checked before the shell is touched.
    auto url = validate_url_target(target.substr(kUrlPrefix.size()));
    if (!url) return Error{url.error()};
    if (!steps.shell_open(*url)) return Error{"Could not open \"" + *url + "\""};
    return false;
  }
  auto program = validate_target(target);
  if (!program) return Error{program.error()};
  if (steps.focus_running(text::ascii_lower(exe_stem(*program)))) return true;
  if (auto started = steps.start_program(*program); !started)
    return Error{"Could not launch \"" + *program + "\": " + started.error()};
  return false;
}

}  // namespace quorvane
