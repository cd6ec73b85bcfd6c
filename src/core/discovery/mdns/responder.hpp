#pragma once
// A multicast-DNS responder: its own thread with its own io_context, answering on UDP
// port 5353 (shared with the system's responder) for the services registered with it.
// The handle only hands the thread commands and never waits for it; a tool that must not
// exit before the thread has ended waits on `stopped()`.

#include "base/result.hpp"
#include "core/discovery/mdns/service_record.hpp"

#include <chrono>
#include <memory>
#include <string_view>

namespace quorvane::mdns {

class Engine;

class Responder {
 public:
  // The end of one responder's thread; copies share it, and it keeps nothing of the
  // responder alive.
  class Stopped {
   public:
    // True once the thread has ended (returned and been joined: an exit after this cuts no
    // thread short), waiting up to `limit` for it. Any thread.
    bool wait_for(std::chrono::milliseconds limit) const;

   private:
    friend class Responder;
    struct Thread;
    std::shared_ptr<Thread> thread_;  // null: there was no thread to wait for
  };

  Responder() = default;  // holds no responder
  Responder(Responder&&) noexcept = default;
  Responder& operator=(Responder&& other) noexcept;
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;
  // Shuts the responder down (see `shutdown`) unless it was shut down already.
  ~Responder();

  // Binds UDP 5353, joins 224.0.0.251 on every multicast IPv4 interface and starts the
  // thread. Fails with the system's text when the socket cannot be opened or bound (for
  // example when another program holds the port exclusively) or the thread cannot start.
  static Result<Responder> start();

  explicit operator bool() const { return engine_ != nullptr; }

  // Publishes the service: announced at once and twice more, then answered until it is
  // unregistered. Refused when a service of that full name is registered already or the
  // responder has shut down.
  Result<void> register_service(ServiceRecord service);
  // Sends the service's goodbyes and forgets it; returns at once.
  Result<void> unregister(std::string_view fullname);
  // Sends goodbyes for what is still registered and lets the thread end; returns at once.
  Result<void> shutdown();
  // The thread's end, for tests and tools that must not exit before the goodbyes are out
  // and the thread is gone; the agent itself never waits for it.
  Stopped stopped() const { return stopped_; }

 private:
  Responder(std::shared_ptr<Engine> engine, Stopped stopped)
      : engine_(std::move(engine)), stopped_(std::move(stopped)) {}
  // Shared with the thread, which lets go of it when it has finished with it: the engine
  // (socket, io_context) goes on that thread unless a handle still holds it.
  std::shared_ptr<Engine> engine_;
  Stopped stopped_;
};

}  // namespace quorvane::mdns
