// The window-change hook: a thread of its own with an out-of-context WinEvent hook whose
// procedure calls the process-wide callback for every window-object event of other processes.
#include <windows.h>

#include <chrono>
#include <future>
#include <system_error>
#include <thread>

#include "base/log.hpp"
#include "system/window_event_slot.hpp"
#include "system/windows/windows_backend.hpp"

namespace quorvane::windows {
namespace {

// The hook procedure gets no context of ours, so the callback lives process-wide.
WindowEventSlot& window_event_callback() {
  static WindowEventSlot slot;
  return slot;
}

void CALLBACK window_event_proc(HWINEVENTHOOK, DWORD, HWND, LONG object_id, LONG, DWORD, DWORD) {
  // The caret, the cursor, scroll bars, menus and client areas carry other object ids.
  if (object_id != OBJID_WINDOW) return;
  window_event_callback().call();
}

void window_hook_thread(std::promise<DWORD> id) {
  // The message queue exists before the id is handed over: a quit message posted to a
  // thread without a queue is lost (measured under Wine), and a stop may come at once.
  MSG msg;
  PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
  id.set_value(GetCurrentThreadId());
  HWINEVENTHOOK hook = SetWinEventHook(EVENT_SYSTEM_FOREGROUND, EVENT_OBJECT_HIDE, nullptr, window_event_proc, 0, 0,
                                       WINEVENT_OUTOFCONTEXT | WINEVENT_SKIPOWNPROCESS);
  // No hook: the thread still waits for its quit message, without ever calling back.
  // The hook's calls arrive while GetMessageW waits; nothing needs dispatching.
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
  }
  if (hook != nullptr) UnhookWinEvent(hook);
}

class RunningHook final : public WindowHook::Running {
 public:
  RunningHook(std::thread thread, DWORD thread_id, std::uint64_t ticket)
      : thread_(std::move(thread)), thread_id_(thread_id), ticket_(ticket) {}

  ~RunningHook() override {
    // Post until the thread has ended, so that a stop can never hang on a lost message.
    if (thread_id_ != 0) {
      for (;;) {
        PostThreadMessageW(thread_id_, WM_QUIT, 0, 0);
        if (ended_.wait_for(std::chrono::milliseconds(50)) == std::future_status::ready) break;
      }
    }
    if (thread_.joinable()) thread_.join();
    // Only this hook's callback: a newer hook keeps its own.
    window_event_callback().clear(ticket_);
  }

  void watch_end(std::future<void> ended) { ended_ = std::move(ended); }

 private:
  std::thread thread_;
  DWORD thread_id_;
  std::uint64_t ticket_;
  std::future<void> ended_;
};

}  // namespace

WindowHook start_window_hook(std::function<void()> on_window_change) {
  const std::uint64_t ticket = window_event_callback().fill(std::move(on_window_change));
  std::promise<DWORD> id;
  std::future<DWORD> id_future = id.get_future();
  std::packaged_task<void()> body([id = std::move(id)]() mutable { window_hook_thread(std::move(id)); });
  std::future<void> ended = body.get_future();
  std::thread thread;
  try {
    thread = std::thread(std::move(body));
  } catch (const std::system_error& e) {
    // The agent runs on without change notifications.
    log::warn(log::kWindows, "could not start the window hook thread: {}", e.what());
    window_event_callback().clear(ticket);
    return WindowHook{};
  }
  DWORD thread_id = 0;
  try {
    thread_id = id_future.get();
  } catch (const std::future_error&) {
    // The thread ended without telling its id.
  }
  auto running = std::make_unique<RunningHook>(std::move(thread), thread_id, ticket);
  running->watch_end(std::move(ended));
  return WindowHook(std::move(running));
}

}  // namespace quorvane::windows
