#include "core/discovery/mdns/responder.hpp"

#include "core/discovery/mdns/engine.hpp"

#include <system_error>
#include <thread>

namespace quorvane::mdns {

Result<Responder> Responder::start() {
  auto engine = std::make_shared<Engine>();
  if (auto opened = engine->open(); !opened) return Error{opened.error()};
  try {
    // Detached: nothing ever joins the responder; its copy of the engine keeps what it
    // touches alive until it returns.
    std::thread([engine] { engine->run(); }).detach();
  } catch (const std::system_error& e) {
    return Error{e.what()};
  }
  return Responder(std::move(engine));
}

Responder& Responder::operator=(Responder&& other) noexcept {
  if (this != &other) {
    if (engine_) (void)engine_->stop();
    engine_ = std::move(other.engine_);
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

std::shared_future<void> Responder::stopped() const {
  if (!engine_) {
    std::promise<void> done;
    done.set_value();
    return done.get_future().share();
  }
  return engine_->stopped();
}

}  // namespace quorvane::mdns
