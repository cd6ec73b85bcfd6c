/*
 * Turns a media-service reading into the NowPlaying record and shortens a session's source id to
 * an application name. build_now_playing sets only availability unless the manager was reached and
 * a session exists.
 */
#include "system/media_session.hpp"

#include "text/unicode_case.hpp"

namespace quorvane {
namespace {

std::optional<std::string> non_empty(const std::optional<std::string>& s) {
  if (!s || s->empty()) return std::nullopt;
  return s;
}

std::optional<std::string> text_or_absent(std::string_view s) {
  if (s.empty()) return std::nullopt;
  return std::string(s);
}

}  // namespace

NowPlaying build_now_playing(const MediaSessionReading& r) {
  NowPlaying record;
  record.available = r.manager_reached;
  if (!r.manager_reached || !r.has_session) return record;
  record.has_session = true;
  // An absent status compares unequal to 4, so it never counts as playing.
  record.is_playing = r.playback_status == kPlaybackStatusPlaying;
  record.title = non_empty(r.title);  // kept as read: blanks are a title
  record.artist = non_empty(r.artist);
  // A present id that reduces to nothing leaves app_name absent as well.
  if (r.source_app_id) record.app_name = source_app_display_name(*r.source_app_id);
  return record;
}

std::optional<std::string> source_app_display_name(std::string_view id) {
  const std::string_view trimmed = text::trim_unicode_white_space(id);
  if (trimmed.empty()) return std::nullopt;
  const auto slash = trimmed.find_last_of("\\/");
  // The part after the last slash is used only when it ends in ".exe"/".EXE"; otherwise the
  // trimmed id is kept whole.
  const std::string_view last = slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1);
  // Exactly these two spellings: other mixes are left as the id says.
  if (last.ends_with(".exe") || last.ends_with(".EXE")) return text_or_absent(last.substr(0, last.size() - 4));
  // E.g. "Maker.Player_x1y2!App": before "!" gives "Maker.Player_x1y2", before "_" gives
  // "Maker.Player", after the last "." gives "Player".
  if (const auto bang = trimmed.find('!'); bang != std::string_view::npos) {
    std::string_view family = trimmed.substr(0, bang);
    family = family.substr(0, family.find('_'));
    if (const auto dot = family.rfind('.'); dot != std::string_view::npos) family = family.substr(dot + 1);
    return text_or_absent(family);
  }
  return std::string(trimmed);
}

}  // namespace quorvane
