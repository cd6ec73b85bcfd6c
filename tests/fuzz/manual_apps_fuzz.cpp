// The quick reader of the manual-application list may give up on any text, but a list it
// reads must be the list the general reader reads: the agent takes the quick reader's list
// at start-up instead of the general one's.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "core/stores/manual_app_store.hpp"
#include "text/utf.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // The file reader refuses any other text before either reader sees it.
  if (!quorvane::text::is_valid_utf8(text)) return 0;
  const auto quick = quorvane::read_manual_apps_quickly(text);
  if (!quick) return 0;
  const auto general = quorvane::read_manual_apps_generally(text);
  if (!general || *general != *quick) {
    std::fprintf(stderr, "the quick reader read %zu applications where the general reader %s\n", quick->size(),
                 general ? "reads others" : "refuses the text");
    std::abort();
  }
  return 0;
}
