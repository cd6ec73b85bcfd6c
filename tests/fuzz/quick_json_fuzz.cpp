// The quick JSON reader may give up on any text, but a text it accepts must come out exactly
// as the JSON library reads it: the agent takes its result instead of the library's, for
// phone frames (a key given twice: the last counts) and store files (a key given twice: give
// up, as the stores refuse such files).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/protocol/quick_json.hpp"

namespace {

template <class Json>
void check(std::string_view text, typename quorvane::QuickJsonReader<Json>::RepeatedKey repeated) {
  Json quick;
  quorvane::QuickJsonReader<Json> reader(text, 16, repeated);
  reader.skip_space();
  if (!reader.value(&quick, 0) || !reader.at_end()) return;
  const Json library = Json::parse(text.begin(), text.end(), nullptr, false);
  if (library.is_discarded() || library != quick || library.dump() != quick.dump()) {
    std::fprintf(stderr, "the quick reader read %s where the library reads %s\n", quick.dump().c_str(),
                 library.is_discarded() ? "no JSON" : library.dump().c_str());
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check<nlohmann::json>(text, quorvane::QuickJsonReader<nlohmann::json>::RepeatedKey::LastCounts);
  check<nlohmann::ordered_json>(text, quorvane::QuickJsonReader<nlohmann::ordered_json>::RepeatedKey::GiveUp);
  return 0;
}
