#include "core/pairing/handshake.hpp"

#include "base/log.hpp"
#include "core/protocol/envelope.hpp"
#include "core/host_identity.hpp"
#include "core/pairing/pairing.hpp"
#include "core/pairing/pairing_toast.hpp"
#include "core/pairing/secret_compare.hpp"
#include "core/feeds/snapshots.hpp"
#include "runtime/blocking_pool.hpp"
#include "runtime/interval.hpp"
#include "runtime/latch.hpp"
#include "runtime/runtime.hpp"
#include "runtime/select.hpp"

#include <nlohmann/json.hpp>

namespace quorvane {
namespace {

namespace net = boost::asio;

struct HandshakeRequest {
  std::string device_id;
  std::string device_name = "Unknown device";
  std::optional<std::string> trust_key;
  std::optional<std::string> pairing_token;
};

std::optional<std::string> non_empty_string(const nlohmann::json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) return std::nullopt;
  return it->get<std::string>();
}

HandshakeRequest read_request(const nlohmann::json& payload) {
  HandshakeRequest r;
  if (!payload.is_object()) return r;
  if (auto it = payload.find("deviceId"); it != payload.end() && it->is_string()) r.device_id = it->get<std::string>();
  if (auto it = payload.find("deviceName"); it != payload.end() && it->is_string())
    r.device_name = it->get<std::string>();
  r.trust_key = non_empty_string(payload, "trustKey");
  r.pairing_token = non_empty_string(payload, "pairingToken");
  return r;
}

enum class Verdict { Blocked, Trusted, Stale, New };

Verdict decide(ServerContext& ctx, const HandshakeRequest& r) {
  // The one place two locks nest: trust list, then block list, so the verdict sees both
  // lists as they were at one moment.
  auto trusted = ctx.known_devices->lock();
  auto blocked = ctx.blocked_devices->lock();
  for (const auto& b : blocked->devices)
    if (b.device_id == r.device_id) return Verdict::Blocked;
  if (!r.trust_key) return Verdict::New;
  for (const auto& k : trusted->devices)
    if (k.device_id == r.device_id && constant_time_equals(k.trust_key, *r.trust_key)) return Verdict::Trusted;
  return Verdict::Stale;
}

// Trusts the device with a new key, or the one prepared for it, and saves the list. None
// when the random source failed (nothing changed).
std::optional<TrustAttempt> trust(Guarded<TrustStore>& known_devices, const HandshakeRequest& r,
                                  std::optional<PreparedTrust> prepared) {
  Result<TrustAttempt> attempt = [&] {
    auto store = known_devices.lock();
    if (prepared) return trust_device(*store, r.device_id, r.device_name, std::move(*prepared));
    return trust_device(*store, r.device_id, r.device_name);
  }();
  if (!attempt) {
    log::error(log::kServer, "could not trust {}: {}", r.device_name, attempt.error());
    return std::nullopt;
  }
  return std::move(*attempt);
}

// trust() writes the list to the disk: on the file pool, so that the flush holds up none of
// the other phones that this session's network thread serves.
net::awaitable<std::optional<TrustAttempt>> trust_on_file_pool(ServerContext& ctx, const HandshakeRequest& r,
                                                               std::optional<PreparedTrust> prepared = std::nullopt) {
  auto job = [store = ctx.known_devices, r, prepared = std::move(prepared)]() mutable {
    return trust(*store, r, std::move(prepared));
  };
  co_return co_await rt::run_blocking(ctx.runtime->blocking(rt::Lane::Files), std::move(job));
}

net::awaitable<void> send_pairing_approved(ServerContext& ctx, FrameIo& io, const std::string& pc,
                                           const std::string& key) {
  nlohmann::json payload{{"deviceName", pc}, {"trustKey", key}};
  const std::string frame = event_frame("pairing_approved", payload);
  co_await io.send_text(frame);
  co_await send_open_windows_snapshot(ctx, io);
  co_await send_now_playing_snapshot(ctx, io);
}

net::awaitable<void> send_pairing_denied(FrameIo& io, const char* reason) {
  nlohmann::json payload{{"reason", reason}};
  const std::string frame = event_frame("pairing_denied", payload);
  co_await io.send_text(frame);
}

// The phone's key could not be saved: told it was paired, the phone would be "revoked" after
// the next start. It is refused instead (and stays untrusted), and the page says why.
net::awaitable<void> refuse_unsaved(ServerContext& ctx, FrameIo& io, const HandshakeRequest& r,
                                    const std::string& error) {
  log::info(log::kServer, "pairing refused for {}: the trust list could not be saved", r.device_name);
  const nlohmann::json text(error);
  emit_event(ctx.app, "pairing-error", text.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  co_await send_pairing_denied(io, "Could not save the trust list.");
}

enum class Outcome { Approved, Denied, TimedOut, Abandoned, Shutdown, TooMany, Withdrawn };

// The refusal of an over-long field, or none.
std::optional<std::string> oversized_field(const HandshakeRequest& r) {
  if (r.device_id.size() > kMaxDeviceIdBytes)
    return "deviceId is longer than " + std::to_string(kMaxDeviceIdBytes) + " bytes.";
  if (r.device_name.size() > kMaxDeviceNameBytes)
    return "deviceName is longer than " + std::to_string(kMaxDeviceNameBytes) + " bytes.";
  return std::nullopt;
}

// The trust list's write for this phone, made on a blocking pool so that a slow disk stalls
// no network thread. Nothing prepared if the job failed.
net::awaitable<PreparedTrust> prepare_trust_ahead(ServerContext& ctx, const HandshakeRequest& r) {
  try {
    auto job = [store = ctx.known_devices, id = r.device_id, name = r.device_name] {
      return prepare_trust(*store, id, name);
    };
    co_return co_await rt::run_blocking(ctx.runtime->blocking(rt::Lane::Files), std::move(job));
  } catch (const std::exception& e) {
    log::warn(log::kServer, "could not prepare the trust list for {}: {}", r.device_name, e.what());
  }
  co_return PreparedTrust{};
}

// Waits for the user's answer, the phone's going away, the time limit, the server's stop or
// a request from another address taking this one's place (limits.hpp). Pings are answered by
// the WebSocket layer; every other frame is discarded unanswered. `prepared` receives the
// trust list's write made for an Allow.
net::awaitable<Outcome> wait_for_approval(ServerContext& ctx, const Session& session, FrameIo& io,
                                          const HandshakeRequest& r, const std::string& request_id,
                                          PreparedTrust& prepared) {
  auto withdrawn = std::make_shared<rt::Latch>();
  const std::optional<std::uint64_t> prompt =
      ctx.unpaired->begin_prompt(session.peer_address, session.unpaired_ticket, [withdrawn] { withdrawn->set(); });
  if (!prompt) co_return Outcome::TooMany;
  struct PromptEnd {
    UnpairedGate& gate;
    std::uint64_t prompt;
    ~PromptEnd() { gate.end_prompt(prompt); }
  } prompt_end{*ctx.unpaired, *prompt};
  auto channel = rt::oneshot<bool>();
  auto& answer = channel.second;
  ctx.pending_approvals->lock()->insert_or_assign(request_id, std::move(channel.first));
  // However the wait ends (an exception and the runtime's stop included), its entry goes
  // with it, an answer still there with it: a leaked entry would hold one of the few
  // waiting places until the server stops.
  struct PendingEnd {
    Guarded<PendingApprovals>& pending;
    const std::string& request_id;
    ~PendingEnd() { pending.lock()->erase(request_id); }
  } pending_end{*ctx.pending_approvals, request_id};
  // Before the prompt is raised, so done before any answer can come: an Allow then waits
  // only for the rename of a file already on the disk, not for writing and flushing one.
  prepared = co_await prepare_trust_ahead(ctx, r);

  // A request withdrawn meanwhile is not raised at all: no prompt or toast to flash by (the
  // page ignores the cancelling of a request it never showed).
  if (!withdrawn->is_set()) {
    nlohmann::json request{{"deviceId", r.device_id}, {"deviceName", r.device_name}, {"requestId", request_id}};
    emit_event(ctx.app, "pairing-request", request.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    show_pairing_toast(ctx.app, r.device_name);
    log::info(log::kServer, "approval requested for {}", r.device_name);
  }

  rt::Select select;
  auto shutdown = ctx.shutdown_tx.subscribe();
  rt::Deadline timer(co_await net::this_coro::executor, std::chrono::steady_clock::now() + kApprovalTimeout);
  answer.attach(select.notifier());
  io.attach(select.notifier());
  shutdown.attach(select.notifier());
  timer.attach(select.notifier());
  withdrawn->attach(select.notifier());
  // The binding is captured through an init-capture: clang 14 (the fuzz build) refuses to
  // capture a structured binding directly.
  const std::vector<std::function<bool()>> sources{[&] { return answer.ready(); },
                                                   [&] { return io.ready(); },
                                                   [&] { return timer.ready(); },
                                                   [&] { return shutdown.ready(); },
                                                   [&] { return withdrawn->is_set(); }};
  Outcome outcome = Outcome::Denied;
  for (bool waiting = true; waiting;) {
    switch (co_await select.wait(sources)) {
      case 0:
        outcome = answer.take().value_or(false) ? Outcome::Approved : Outcome::Denied;
        waiting = false;
        break;
      case 1: {
        auto item = io.next();
        const auto kind = item->kind;
        if (kind == FrameIo::Kind::Close || kind == FrameIo::Kind::EndOfStream || kind == FrameIo::Kind::Error ||
            kind == FrameIo::Kind::WriteFailed) {
          outcome = Outcome::Abandoned;
          waiting = false;
        }
        break;
      }
      case 2:
        outcome = Outcome::TimedOut;
        waiting = false;
        break;
      case 3:
        outcome = Outcome::Shutdown;
        waiting = false;
        break;
      case 4:
        outcome = Outcome::Withdrawn;
        waiting = false;
        break;
    }
  }
  co_return outcome;
}

}  // namespace

void register_session(ServerContext& ctx, Session& session, const std::string& device_id) {
  session.paired = true;
  session.device_id = device_id;
  std::optional<ConnectionId> previous;
  {
    auto live = ctx.live_sessions->lock();
    auto [it, inserted] = live->try_emplace(device_id, session.connection_id);
    if (!inserted) {
      previous = it->second;
      it->second = session.connection_id;
    }
  }
  if (previous && *previous != session.connection_id) {
    log::info(log::kServer, "device reconnected; superseding its previous session");
    ctx.superseded_tx.send(*previous);
  }
  emit_devices_changed(ctx.app);
}

net::awaitable<bool> handle_handshake(ServerContext& ctx, Session& session, FrameIo& io, const std::string& request_id,
                                      const nlohmann::json& payload) {
  const HandshakeRequest r = read_request(payload);
  const std::string pc = pc_name();
  session.device_id = r.device_id;
  session.paired = false;
  // Taken before the verdict reads the lists: a device forgotten or blocked after that is
  // looked at again before its first command.
  session.withdrawals_seen = ctx.trust_withdrawals->load(std::memory_order_acquire);

  if (r.device_id.empty()) {
    const std::string frame = error_frame(request_id, "handshake", ErrorCode::InvalidPayload, "Missing deviceId.");
    co_await io.send_text(frame);
    co_return false;
  }
  if (auto refusal = oversized_field(r)) {
    // Not kept as this connection's device either: nothing of it can match a real phone.
    session.device_id = std::string();
    const std::string frame = error_frame(request_id, "handshake", ErrorCode::InvalidPayload, *refusal);
    co_await io.send_text(frame);
    co_return false;
  }

  const Verdict verdict = decide(ctx, r);
  if (verdict == Verdict::Blocked) {
    const std::string ack = handshake_ack(request_id, pc, HandshakeStatus::Blocked);
    co_await io.send_text(ack);
    log::info(log::kServer, "rejected blocked device: {}", r.device_name);
    co_return false;
  }
  if (verdict == Verdict::Trusted) {
    {
      auto store = ctx.known_devices->lock();
      refresh_device_name(*store, r.device_id, r.device_name);
    }
    register_session(ctx, session, r.device_id);
    const std::string ack = handshake_ack(request_id, pc, HandshakeStatus::Trusted);
    co_await io.send_text(ack);
    co_await send_open_windows_snapshot(ctx, io);
    co_await send_now_playing_snapshot(ctx, io);
    log::info(log::kServer, "trusted device connected: {}", r.device_name);
    co_return false;
  }

  bool token_accepted = false;
  if (r.pairing_token) {
    auto slot = ctx.pairing_token->lock();
    token_accepted = consume_pairing_token(*slot, *r.pairing_token);
  }
  if (token_accepted) {
    if (auto trusted = co_await trust_on_file_pool(ctx, r)) {
      if (trusted->saved) register_session(ctx, session, r.device_id);
      const std::string ack = handshake_ack(request_id, pc, HandshakeStatus::AwaitingApproval);
      co_await io.send_text(ack);
      if (!trusted->saved) {
        co_await refuse_unsaved(ctx, io, r, trusted->saved.error());
        co_return false;
      }
      co_await send_pairing_approved(ctx, io, pc, trusted->key);
      log::info(log::kServer, "auto-paired via QR token: {}", r.device_name);
    }
    co_return false;
  }
  if (verdict == Verdict::Stale) {
    const std::string ack = handshake_ack(request_id, pc, HandshakeStatus::Revoked);
    co_await io.send_text(ack);
    log::info(log::kServer, "rejected stale/revoked trust key for {}", r.device_name);
    co_return false;
  }

  const std::string waiting_ack = handshake_ack(request_id, pc, HandshakeStatus::AwaitingApproval);
  co_await io.send_text(waiting_ack);
  const std::string pairing_request_id = next_message_id(kIdKindRequest);
  PreparedTrust prepared;
  const Outcome outcome = co_await wait_for_approval(ctx, session, io, r, pairing_request_id, prepared);
  // A prepared file holds trust keys: it goes as soon as it is known to be of no use.
  if (outcome != Outcome::Approved) prepared.file.discard();
  switch (outcome) {
    case Outcome::Approved:
      if (auto trusted = co_await trust_on_file_pool(ctx, r, std::move(prepared))) {
        if (!trusted->saved) {
          co_await refuse_unsaved(ctx, io, r, trusted->saved.error());
          co_return false;
        }
        register_session(ctx, session, r.device_id);
        co_await send_pairing_approved(ctx, io, pc, trusted->key);
        log::info(log::kServer, "paired new device: {}", r.device_name);
      }
      co_return false;
    case Outcome::Denied:
      co_await send_pairing_denied(io, "Connection denied.");
      log::info(log::kServer, "pairing denied for {}", r.device_name);
      co_return false;
    case Outcome::TimedOut:
      emit_pairing_cancelled(ctx.app, pairing_request_id);
      co_await send_pairing_denied(io, "Pairing timed out.");
      log::info(log::kServer, "pairing timed out for {}", r.device_name);
      co_return false;
    case Outcome::Abandoned:
      emit_pairing_cancelled(ctx.app, pairing_request_id);
      log::info(log::kServer, "pairing abandoned by phone for {}", r.device_name);
      co_return true;
    case Outcome::Shutdown:
      co_return false;
    case Outcome::TooMany:
      co_await send_pairing_denied(io, "Connection denied.");
      log::info(log::kServer, "pairing request refused, too many waiting: {}", r.device_name);
      co_return false;
    case Outcome::Withdrawn:
      emit_pairing_cancelled(ctx.app, pairing_request_id);
      co_await send_pairing_denied(io, "Connection denied.");
      log::info(log::kServer, "pairing request withdrawn for one from another address: {}", r.device_name);
      co_return false;
  }
  co_return false;
}

}  // namespace quorvane
