#pragma once
// The handle of a running window-change hook. Move-only; dropping it (or calling stop)
// stops the hook thread, waits for it to end and forgets the callback, so no call of the
// callback follows. The backend that starts a hook supplies what stopping it means.

#include <memory>
#include <utility>

namespace quorvane {

class WindowHook {
 public:
  // The backend's running hook; its destructor stops and joins the hook thread.
  class Running {
   public:
    virtual ~Running() = default;
  };

  WindowHook() = default;
  explicit WindowHook(std::unique_ptr<Running> running) : running_(std::move(running)) {}
  WindowHook(WindowHook&&) noexcept = default;
  WindowHook& operator=(WindowHook&&) noexcept = default;
  WindowHook(const WindowHook&) = delete;
  WindowHook& operator=(const WindowHook&) = delete;
  ~WindowHook() = default;

  // Whether a hook thread is still owned by this handle.
  bool running() const noexcept { return running_ != nullptr; }
  void stop() noexcept { running_.reset(); }

 private:
  std::unique_ptr<Running> running_;
};

}  // namespace quorvane
