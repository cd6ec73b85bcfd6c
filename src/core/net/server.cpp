#include "core/net/server.hpp"

#include "base/free_memory.hpp"
#include "base/log.hpp"
#include "core/host_identity.hpp"
#include "core/protocol/envelope.hpp"
#include "core/net/limits.hpp"
#include "core/net/session.hpp"
#include "core/feeds/watchers.hpp"
#include "runtime/select.hpp"
#include "system/app_catalog.hpp"
#include "system/entry_points.hpp"
#include "text/os_error.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <nlohmann/json.hpp>

#include <thread>

#ifdef _WIN32
#include <winsock2.h>
#include <windows.h>
#endif

namespace quorvane {
namespace {

namespace net = boost::asio;
using tcp = net::ip::tcp;
using namespace std::chrono_literals;

// No option that lets a second listener share the port: on Linux SO_REUSEADDR only allows
// rebinding over TIME_WAIT leftovers of our own last run; on Windows it would allow
// hijacking, so the port is claimed exclusively instead.
void set_listener_options(tcp::acceptor& acceptor, boost::system::error_code& ec) {
#ifdef _WIN32
  BOOL on = TRUE;
  if (setsockopt(acceptor.native_handle(), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on),
                 sizeof on) != 0)
    ec.assign(WSAGetLastError(), boost::system::system_category());
  // Asio's sockets are inheritable; a launched application must not keep our port open.
  SetHandleInformation(reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(acceptor.native_handle())), HANDLE_FLAG_INHERIT, 0);
#else
  acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
#endif
}

void make_not_inheritable([[maybe_unused]] tcp::socket& socket) {
#ifdef _WIN32
  SetHandleInformation(reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(socket.native_handle())), HANDLE_FLAG_INHERIT, 0);
#endif
}

ServerContext make_context(const AppHandle& app, const std::shared_ptr<SystemOps>& system, AgentState& s,
                           rt::Runtime& runtime, const ShutdownSender& tx) {
  return ServerContext{app,
                       system,
                       &runtime,
                       s.connection_count,
                       s.known_devices,
                       s.blocked_devices,
                       s.pending_approvals,
                       s.live_sessions,
                       tx,
                       s.device_dropped_tx,
                       s.superseded_tx,
                       s.pairing_token,
                       s.open_windows_tx,
                       s.open_windows_cache,
                       s.now_playing_tx,
                       s.now_playing_cache,
                       s.trust_withdrawals};
}

void log_task_end(const char* what, std::exception_ptr e) {
  if (!e) return;
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    log::error(log::kServer, "{} ended with an error: {}", what, ex.what());
  } catch (...) {
    log::error(log::kServer, "{} ended with an unknown error", what);
  }
}

net::awaitable<void> accept_loop(tcp::acceptor acceptor, ServerContext ctx) {
  auto shutdown = ctx.shutdown_tx.subscribe();
  rt::Select select;
  shutdown.attach(select.notifier());

  struct Accepted {
    bool done = false;
    boost::system::error_code ec;
    std::optional<tcp::socket> socket;
    tcp::endpoint peer;
  };
  auto next_error_log = std::chrono::steady_clock::time_point::min();
  for (;;) {
    // The connection lives on the next worker's context, on a strand of its own; the
    // accept itself completes on the loop's strand, where the loop reads it.
    auto accepted = std::make_shared<Accepted>();
    acceptor.async_accept(net::make_strand(ctx.runtime->connection_io()), accepted->peer,
                          [accepted, n = select.notifier()](boost::system::error_code ec, tcp::socket socket) {
                            accepted->done = true;
                            accepted->ec = ec;
                            accepted->socket.emplace(std::move(socket));
                            n->notify();
                          });
    const std::vector<std::function<bool()>> sources{[&] { return shutdown.ready(); },
                                                     [&] { return accepted->done; }};
    const std::size_t which = co_await select.wait(sources);
    if (which == 0) {
      log::info(log::kServer, "accept loop shutting down");
      boost::system::error_code ignored;
      acceptor.close(ignored);
      co_return;
    }
    if (const auto ec = accepted->ec) {
      // Out of descriptors the error repeats until one is free: said once a second, not
      // for every try.
      if (const auto now = std::chrono::steady_clock::now(); now >= next_error_log) {
        log::warn(log::kServer, "accept error: {}", ec.message());
        next_error_log = now + kAcceptErrorLogInterval;
      }
      // The oldest unpaired connection gives its descriptor up, so that the connection
      // waiting in the backlog (perhaps a phone) gets one.
      if (ec == boost::system::errc::too_many_files_open || ec == boost::system::errc::too_many_files_open_in_system)
        ctx.unpaired->close_oldest();
      // Not at once again: a persistent error must not spin the CPU.
      net::steady_timer pause(co_await net::this_coro::executor, kAcceptErrorPause);
      co_await pause.async_wait(net::use_awaitable);
      continue;
    }
    tcp::socket socket = std::move(*accepted->socket);
    make_not_inheritable(socket);
    auto ex = socket.get_executor();
    net::co_spawn(ex, handle_connection(ctx, std::move(socket), accepted->peer),
                  [](std::exception_ptr e) { log_task_end("session", e); });
  }
}

// Fills the run's catalog and icon cache before the first phone asks. Nobody waits for it.
void prewarm_catalog(std::shared_ptr<SystemOps> system) {
  const auto start = std::chrono::steady_clock::now();
  const auto elapsed = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  };
  std::size_t apps = 0;
  const std::size_t icons = system->prewarm([&](const AppCatalog& catalog) {
    apps = catalog.size();
    log::info(log::kServer, "prewarmed app catalog: {} apps in {}ms", apps, elapsed().count());
  });
  log::info(log::kServer, "prewarmed {}/{} app icons in {}ms", icons, apps, elapsed().count());
  // What the merge held and freed goes back to the system.
  release_free_memory();
}

}  // namespace

std::string AgentRunState::to_json() const {
  nlohmann::ordered_json j;
  j["running"] = running;
  j["address"] = address;
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string AgentStatus::to_json() const {
  nlohmann::ordered_json j;
  j["running"] = running;
  j["address"] = address;
  j["connections"] = connections;
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

Result<std::pair<tcp::acceptor, std::uint16_t>> bind_with_fallback(const net::any_io_executor& ex) {
  std::string last_error;
  for (unsigned port = kFirstPort; port <= kLastPort; ++port) {
    tcp::acceptor acceptor(ex);
    boost::system::error_code ec;
    acceptor.open(tcp::v4(), ec);
    if (!ec) set_listener_options(acceptor, ec);
    if (!ec) acceptor.bind({net::ip::address_v4::any(), static_cast<std::uint16_t>(port)}, ec);
    if (!ec) acceptor.listen(net::socket_base::max_listen_connections, ec);
    if (!ec) return std::pair{std::move(acceptor), static_cast<std::uint16_t>(port)};
    // The system's own text and number, as every failed file and socket call reports them.
    last_error = ec.category() == boost::system::system_category() ? text::os_error_text(ec.value()) : ec.message();
  }
  return Error{"No free port in 8765\u2013" + std::to_string(kLastPort) + ": " +
               (last_error.empty() ? std::string("unknown error") : last_error)};
}

Result<AgentRunState> start_server(const AppHandle& app, AgentState& state, rt::Runtime& runtime) {
  std::lock_guard lifecycle(state.lifecycle);
  if (state.running()) return Error{"Agent is already running."};

  auto strand = net::make_strand(runtime.io());
  auto bound = bind_with_fallback(strand);
  if (!bound) return Error{bound.error()};
  auto [acceptor, port] = std::move(*bound);
  if (port != kFirstPort) log::info(log::kServer, "port {} unavailable; bound fallback port {}", kFirstPort, port);

  ShutdownSender shutdown = ShutdownSender::create();
  {
    auto slot = state.shutdown_tx.lock();
    if (slot->has_value()) {
      boost::system::error_code ignored;
      acceptor.close(ignored);
      return Error{"Agent is already running."};
    }
    *slot = shutdown;
  }
  state.bound_port = port;
  state.connection_count->store(0);
  state.live_sessions->lock()->clear();

  const auto& stand_in = state.system_stand_in;
  auto system = stand_in && stand_in->make_system ? stand_in->make_system(state.manual_apps)
                                                  : make_windows_system(state.manual_apps);
  ServerContext ctx = make_context(app, system, state, runtime, shutdown);
  if (stand_in && stand_in->now_playing) ctx.now_playing_query = stand_in->now_playing;
  try {
    std::thread(prewarm_catalog, system).detach();
  } catch (const std::system_error& e) {
    // The run works without it: the first list_apps scans instead.
    log::warn(log::kServer, "could not start the catalog pre-warm thread: {}", e.what());
  }
  auto window_changed = std::make_shared<rt::Notifier>();
  {
    WindowHook hook = start_window_hook([window_changed] { window_changed->notify(); });
    auto slot = state.window_hook.lock();
    *slot = std::move(hook);  // stops an older hook, if any
  }
  spawn_watchers(ctx, window_changed);
  net::co_spawn(strand, accept_loop(std::move(acceptor), ctx),
                [](std::exception_ptr e) { log_task_end("accept loop", e); });

  if (auto advert = advertise(pc_name(), lan_ip(), port, kAgentVersion, kAgentMinVersion); !advert) {
    log::warn(log::kServer, "mDNS advertise failed (continuing without discovery): {}", advert.error());
  } else {
    auto slot = state.advertiser.lock();
    *slot = std::move(*advert);  // withdraws an older advertisement, if any
  }

  const std::string address = status_address(port);
  log::info(log::kServer, "agent started, advertising {} (bound 0.0.0.0:{})", address, port);
  emit_event(app, "agent-status", AgentRunState{true, status_address(port)}.to_json());
  emit_connections(app, 0);
  emit_devices_changed(app);
  return AgentRunState{true, address};
}

Result<AgentRunState> stop_agent(const AppHandle& app, AgentState& state) {
  std::lock_guard lifecycle(state.lifecycle);
  std::optional<ShutdownSender> tx;
  {
    auto slot = state.shutdown_tx.lock();
    tx = std::move(*slot);
    slot->reset();
  }
  if (!tx) return Error{"Agent is not running."};
  tx->signal();
  tx.reset();
  {
    auto advert = state.advertiser.lock();
    advert->reset();  // withdraws; never waits on the responder's thread
  }
  {
    auto hook = state.window_hook.lock();
    hook->reset();  // stops and joins the hook thread
  }

  *state.open_windows_cache->lock() = std::nullopt;
  *state.now_playing_cache->lock() = std::nullopt;
  state.pairing_token->lock()->token.reset();
  state.pending_approvals->lock()->clear();
  state.connection_count->store(0);
  state.live_sessions->lock()->clear();
  std::uint16_t port = state.bound_port.exchange(0);
  if (port == 0) port = kFirstPort;
  // A change that could not be saved while the agent listened gets one more try now; one
  // that still fails is logged and tried again later.
  (void)state.save_retry.save_now();
  log::info(log::kServer, "agent stopped");

  emit_event(app, "agent-status", AgentRunState{false, status_address(port)}.to_json());
  emit_connections(app, 0);
  emit_devices_changed(app);
  return AgentRunState{false, status_address(port)};
}

AgentStatus get_status(AgentState& state) {
  AgentStatus s;
  s.running = state.running();
  s.connections = state.connection_count->load();
  std::uint16_t port = state.bound_port.load();
  s.address = status_address(port == 0 ? kFirstPort : port);
  return s;
}

}  // namespace quorvane
