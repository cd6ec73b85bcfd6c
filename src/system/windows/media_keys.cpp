// Media and volume keys, injected as one press each.
#include <windows.h>

#include "system/windows/operations.hpp"

namespace quorvane::windows {

Result<void> send_media_key(SystemAction action) {
  static constexpr WORD keys[] = {VK_MEDIA_PREV_TRACK, VK_MEDIA_PLAY_PAUSE, VK_MEDIA_NEXT_TRACK,
                                  VK_VOLUME_UP,        VK_VOLUME_DOWN,      VK_VOLUME_MUTE};
  if (!is_media_key_action(action)) return Error{"Not a media/volume key action."};
  INPUT inputs[2] = {};
  for (INPUT& input : inputs) {
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = keys[static_cast<std::size_t>(action)];
  }
  inputs[1].ki.dwFlags = KEYEVENTF_KEYUP;
  // Down and up in one call, so nothing else is injected between them.
  if (SendInput(2, inputs, sizeof(INPUT)) != 2) return Error{"Failed to send the key (input was blocked)."};
  return {};
}

}  // namespace quorvane::windows
