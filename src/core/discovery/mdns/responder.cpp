#include "core/discovery/mdns/responder.hpp"

#include "core/discovery/mdns/engine.hpp"

#include <future>
#include <mutex>
#include <system_error>
#include <thread>

namespace quorvane::mdns {

struct Responder::Stopped::Thread {
  Thread() = default;
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  // Nobody waited for it (the agent's drop never does): the thread ends by itself.
  ~Thread() {
    if (thread.joinable()) thread.detach();
  }

  std::thread thread;
  std::shared_future<void> returned;  // ready once the body has let go of the engine
  std::mutex join_mutex;
};

bool Responder::Stopped::wait_for(std::chrono::milliseconds limit) const {
  if (!thread_) return true;
  if (thread_->returned.wait_for(limit) != std::future_status::ready) return false;
  // The body has returned; what is left is the thread's own exit, which a process that
  // ended now would cut short (Wine then kills the whole process).
  std::lock_guard lock(thread_->join_mutex);
  if (thread_->thread.joinable()) thread_->thread.join();
  return true;
}

Result<Responder> Responder::start() {
  auto engine = std::make_shared<Engine>();
  if (auto opened = engine->open(); !opened) return Error{opened.error()};
  Stopped stopped;
  stopped.thread_ = std::make_shared<Stopped::Thread>();
  std::promise<void> returned;
  stopped.thread_->returned = returned.get_future().share();
  try {
    // Its copy of the engine keeps what the thread touches alive until it has finished.
    stopped.thread_->thread = std::thread([engine, returned = std::move(returned)]() mutable {
      engine->run();
      engine.reset();
      returned.set_value();
    });
  } catch (const std::system_error& e) {
    return Error{e.what()};
  }
  return Responder(std::move(engine), std::move(stopped));
}

Responder& Responder::operator=(Responder&& other) noexcept {
  if (this != &other) {
    if (engine_) (void)engine_->stop();
    engine_ = std::move(other.engine_);
    stopped_ = std::move(other.stopped_);
  }
  return *this;
}

Responder::~Responder() {
  if (engine_) (void)engine_->stop();
}

Result<void> Responder::register_service(ServiceRecord service) {
  if (!engine_) return Error{"no responder"};
  return engine_->add(std::move(service));
}

Result<void> Responder::unregister(std::string_view fullname) {
  if (!engine_) return Error{"no responder"};
  return engine_->remove(fullname);
}

Result<void> Responder::shutdown() {
  if (!engine_) return Error{"no responder"};
  return engine_->stop();
}

}  // namespace quorvane::mdns
