#include "core/watchers.hpp"

#include "runtime/select.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/strand.hpp>

namespace quorvane {
namespace {

namespace net = boost::asio;

// The live feeds have no sources on this build yet: each watcher only waits for the run's
// end, so that it never outlives it.
net::awaitable<void> idle_watcher(ShutdownReceiver shutdown) {
  rt::Select select;
  shutdown.attach(select.notifier());
  const std::vector<std::function<bool()>> sources{[&] { return shutdown.ready(); }};
  co_await select.wait(sources);
}

}  // namespace

void spawn_watchers(const ServerContext& ctx, const rt::NotifierPtr&) {
  auto& io = ctx.runtime->io();
  net::co_spawn(net::make_strand(io), idle_watcher(ctx.shutdown_tx.subscribe()), net::detached);
  net::co_spawn(net::make_strand(io), idle_watcher(ctx.shutdown_tx.subscribe()), net::detached);
}

}  // namespace quorvane
