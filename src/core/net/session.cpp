#include "core/net/session.hpp"

#include "base/log.hpp"
#include "core/net/frame_io.hpp"
#include "core/net/limits.hpp"
#include "core/net/text_frames.hpp"
#include "core/net/unpaired_gate.hpp"
#include "runtime/interval.hpp"
#include "runtime/select.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>

namespace quorvane {
namespace {

namespace net = boost::asio;

std::atomic<ConnectionId> connection_counter{0};

std::string peer_text(const net::ip::tcp::endpoint& peer) {
  return peer.address().to_string() + ":" + std::to_string(peer.port());
}

// Takes one away without passing below zero (start and stop reset the count to 0 while
// older sessions may still be ending).
std::uint64_t release_count(std::atomic<std::uint64_t>& count) {
  std::uint64_t current = count.load();
  while (current > 0 && !count.compare_exchange_weak(current, current - 1)) {
  }
  return current > 0 ? current - 1 : 0;
}

// Whether this session's device was blocked or (for a paired session) forgotten: after
// missed device-dropped notices, and before a command once some device lost its trust.
std::optional<DropReason> recheck_device(ServerContext& ctx, const Session& session) {
  if (!session.device_id) return std::nullopt;
  const std::string& id = *session.device_id;
  {
    auto blocked = ctx.blocked_devices->lock();
    for (const auto& b : blocked->devices)
      if (b.device_id == id) return DropReason::Blocked;
  }
  if (!session.paired) return std::nullopt;
  auto trusted = ctx.known_devices->lock();
  for (const auto& k : trusted->devices)
    if (k.device_id == id) return std::nullopt;
  return DropReason::Forgotten;
}

// Before a paired session runs its phone's next message: whether its device was forgotten
// or blocked since it last looked. The lists are looked at only when the count of such
// changes has moved, so a command costs one atomic load and no lock.
std::optional<DropReason> dropped_since_last_look(ServerContext& ctx, Session& session) {
  if (!session.paired) return std::nullopt;
  const std::uint64_t drops = ctx.trust_withdrawals->load(std::memory_order_acquire);
  if (drops == session.withdrawals_seen) return std::nullopt;
  session.withdrawals_seen = drops;
  return recheck_device(ctx, session);
}

// Pairing lifts a connection out of the bounds on unpaired ones; a handshake that left it
// unpaired puts it back under them.
void follow_pairing(ServerContext& ctx, Session& session, FrameIo& io, UnpairedGate::Admission& admission) {
  if (session.paired && admission.held()) {
    admission.leave();
    io.set_limits(kPairedLimits);
  } else if (!session.paired && !admission.held()) {
    io.set_limits(kUnpairedLimits);
    admission = ctx.unpaired->admit(session.peer_address, io.closer());
  }
  session.unpaired_ticket = admission.ticket();
}

// The end of a session, run once however the session ended: its loop returned, threw, or
// the runtime stopped and destroyed the session without resuming it. The session is over
// from the moment it decided so: the count, the page and the live-session table learn it
// now, not once the phone has answered our Close (it may never answer, or not read at all).
class SessionEnd {
 public:
  SessionEnd(ServerContext& ctx, const Session& session, const std::string& peer_name)
      : ctx_(ctx), session_(session), peer_name_(peer_name) {}
  ~SessionEnd() { run(); }
  SessionEnd(const SessionEnd&) = delete;
  SessionEnd& operator=(const SessionEnd&) = delete;

  void run() noexcept {
    if (done_) return;
    done_ = true;
    try {
      // The table goes first, so that whoever sees the new count also sees the device as
      // no longer connected.
      bool removed = false;
      if (session_.device_id) {
        auto live = ctx_.live_sessions->lock();
        removed = remove_session_if_current(*live, *session_.device_id, session_.connection_id);
      }
      const std::uint64_t remaining = release_count(*ctx_.connection_count);
      log::info(log::kServer, "client disconnected: {} (active: {})", peer_name_, remaining);
      emit_connections(ctx_.app, remaining);
      if (removed) emit_devices_changed(ctx_.app);
    } catch (...) {
      // Only a page event or the log can fail here, and a destructor must not throw.
    }
  }

 private:
  ServerContext& ctx_;
  const Session& session_;
  const std::string& peer_name_;
  bool done_ = false;
};

// How a session's loop ended: with a Close frame of ours (queued behind whatever was
// already queued) or without.
enum class Ending { Quiet, WithClose };

// A forgotten or blocked device's session: the phone is told, then the connection closes.
Ending drop(FrameIo& io, DropReason reason) {
  log::info(log::kServer, "dropping live connection ({})", drop_reason_name(reason));
  io.queue_text(drop_notice(reason));
  return Ending::WithClose;
}

// The session's loop: one completed wait per turn, until something ends the session.
// The receivers live only as long as the loop.
net::awaitable<Ending> serve(ServerContext& ctx, Session& session, FrameIo& io, const std::string& peer_name,
                             UnpairedGate::Admission& admission) {
  rt::Select select;
  auto shutdown = ctx.shutdown_tx.subscribe();
  auto dropped = ctx.device_dropped_tx.subscribe();
  auto superseded = ctx.superseded_tx.listen(session.connection_id);
  auto open_windows = ctx.open_windows_tx.subscribe();
  auto now_playing = ctx.now_playing_tx.subscribe();
  shutdown.attach(select.notifier());
  dropped.attach(select.notifier());
  superseded.attach(select.notifier());
  open_windows.attach(select.notifier());
  now_playing.attach(select.notifier());
  io.attach(select.notifier());
  rt::IntervalTimer heartbeat(co_await net::this_coro::executor, kHeartbeatInterval, rt::MissedTick::Delay,
                              std::chrono::steady_clock::now() + kHeartbeatInterval);
  heartbeat.attach(select.notifier());
  bool ping_outstanding = false;

  const std::vector<std::function<bool()>> sources{
      [&] { return io.ready(); },         [&] { return heartbeat.ready(); },
      [&] { return superseded.ready(); }, [&] { return dropped.ready(); },
      [&] { return open_windows.ready(); }, [&] { return now_playing.ready(); },
      [&] { return shutdown.ready(); }};

  for (;;) {
    const std::size_t which = co_await select.wait(sources);
    switch (which) {
      case 0: {  // an item from the phone
        FrameIo::Item item = *io.next();
        ping_outstanding = false;
        switch (item.kind) {
          case FrameIo::Kind::Text: {
            log::debug(log::kServer, "IN  [{}]", peer_name);
            // Forgotten or blocked since its last message: the page's answer has gone out,
            // so the phone is told now, before anything it sent since runs as paired.
            if (auto reason = dropped_since_last_look(ctx, session)) co_return drop(io, *reason);
            TextFrameAction action = co_await handle_text(ctx, session, io, item.data, peer_name);
            if (action == TextFrameAction::EndSession) co_return Ending::Quiet;
            follow_pairing(ctx, session, io, admission);
            // A handshake's approval wait reads the connection with its own notifier: take
            // it back, and look again at whatever queued meanwhile.
            if (io.attached() != select.notifier()) {
              io.attach(select.notifier());
              select.notifier()->notify();
            }
            break;
          }
          case FrameIo::Kind::Close:
          case FrameIo::Kind::EndOfStream:
            co_return Ending::Quiet;
          case FrameIo::Kind::Error:
            log::warn(log::kServer, "read error from {}: {}", peer_name, item.data);
            co_return Ending::Quiet;
          case FrameIo::Kind::WriteFailed:
            log::warn(log::kServer, "write error to {}: {}", peer_name, item.data);
            co_return Ending::Quiet;
          default:  // Binary, Ping (answered by the WebSocket layer), Pong
            break;
        }
        break;
      }
      case 1:  // heartbeat tick
        heartbeat.consume();
        if (ping_outstanding) {
          log::info(log::kServer, "heartbeat timeout: reaping half-open connection {}", peer_name);
          co_return Ending::Quiet;
        }
        if (!io.ping()) co_return Ending::Quiet;
        ping_outstanding = true;
        break;
      case 2:  // superseded: a newer session of this device took its place
        if (superseded.take()) {
          log::info(log::kServer, "connection {} superseded by a newer session", peer_name);
          co_return Ending::WithClose;
        }
        break;
      case 3: {  // device dropped
        auto r = dropped.try_recv();
        std::optional<DropReason> reason;
        if (r.status == rt::RecvStatus::Value && session.device_id && *session.device_id == r.value->device_id &&
            (!r.value->connection_id || *r.value->connection_id == session.connection_id))
          reason = r.value->reason;
        else if (r.status == rt::RecvStatus::Lagged)
          reason = recheck_device(ctx, session);  // a missed notice may have been ours
        if (reason) co_return drop(io, *reason);
        break;
      }
      case 4:
      case 5: {  // a live feed's event: forwarded to a paired phone, otherwise dropped
        auto r = which == 4 ? open_windows.try_recv() : now_playing.try_recv();
        if (r.status == rt::RecvStatus::Value && session.paired && *r.value) io.queue_shared(*r.value);
        break;
      }
      case 6:  // shutdown
        co_return Ending::WithClose;
    }
  }
}

}  // namespace

ConnectionId next_connection_id() { return connection_counter.fetch_add(1); }

bool remove_session_if_current(LiveSessions& sessions, const std::string& device_id, ConnectionId id) {
  auto it = sessions.find(device_id);
  if (it == sessions.end() || it->second != id) return false;
  sessions.erase(it);
  return true;
}

net::awaitable<void> handle_connection(ServerContext ctx, net::ip::tcp::socket socket, net::ip::tcp::endpoint peer) {
  const std::string peer_name = peer_text(peer);
  FrameIo io(std::move(socket));
  // Unpaired from the accept on: the upgrade too holds what the peer sends.
  io.set_limits(kUnpairedLimits);
  Session session;
  session.peer_address = peer.address().to_string();
  UnpairedGate::Admission admission = ctx.unpaired->admit(session.peer_address, io.closer());
  if (auto upgraded = co_await io.accept(); !upgraded) {
    log::warn(log::kServer, "websocket handshake failed from {}: {}", peer_name, upgraded.error());
    co_return;
  }

  const std::uint64_t active = ctx.connection_count->fetch_add(1) + 1;
  log::info(log::kServer, "client connected: {} (active: {})", peer_name, active);
  emit_connections(ctx.app, active);

  session.connection_id = next_connection_id();
  session.unpaired_ticket = admission.ticket();
  SessionEnd end(ctx, session, peer_name);
  Ending ending = Ending::Quiet;
  try {
    ending = co_await serve(ctx, session, io, peer_name, admission);
  } catch (const std::exception& e) {
    log::error(log::kServer, "session with {} ended by an error: {}", peer_name, e.what());
  } catch (...) {
    log::error(log::kServer, "session with {} ended by an unknown error", peer_name);
  }
  end.run();
  admission.leave();
  // What was queued and the Close still go out, each write bounded by the stall limit and
  // the wait for the phone's Close by the WebSocket layer's own limit.
  if (ending == Ending::WithClose) co_await io.close();
  co_await io.shutdown();
}

}  // namespace quorvane
