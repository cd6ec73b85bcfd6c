#pragma once
// A multicast-DNS responder: its own thread with its own io_context, answering on UDP
// port 5353 (shared with the system's responder) for the services registered with it.
// The handle only hands the thread commands and never waits for it.

#include "base/result.hpp"
#include "core/discovery/mdns/service_record.hpp"

#include <future>
#include <memory>
#include <string_view>

namespace quorvane::mdns {

class Engine;

class Responder {
 public:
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
  // Ready once the responder's thread has ended (tests and tools that must not exit
  // before the goodbyes are out wait on it, with a time limit).
  std::shared_future<void> stopped() const;

 private:
  explicit Responder(std::shared_ptr<Engine> engine) : engine_(std::move(engine)) {}
  // Shared with the thread, which keeps the engine alive until it has finished with it.
  std::shared_ptr<Engine> engine_;
};

}  // namespace quorvane::mdns
