/*
 * Builds the JSON payloads of the open-windows and now-playing feeds and sends one connection a
 * feed's current frame. A send first looks for the feed's cached frame. Only when there is none
 * does it query the system on the feeds' blocking lane, frame the payload, cache it unless
 * shutdown was signalled, and send it to that connection alone. Failed queries are logged and give
 * empty payloads rather than errors.
 */
#include "core/feeds/snapshots.hpp"

#include "base/log.hpp"
#include "core/protocol/envelope.hpp"
#include "runtime/runtime.hpp"
#include "system/entry_points.hpp"

#include <nlohmann/json.hpp>

namespace quorvane {
namespace {

namespace net = boost::asio;

// Absent text becomes a JSON null rather than a missing key, so every now-playing payload carries
// the same six keys.
nlohmann::json optional_text(const std::optional<std::string>& s) { return s ? nlohmann::json(*s) : nullptr; }

// Builds a frame for this phone alone, caches it and sends it; nothing is broadcast.
net::awaitable<void> send_snapshot(ServerContext& ctx, FrameIo& io, Shared<std::optional<SharedFrame>>& cache,
                                   const char* message, const nlohmann::json& fresh_payload) {
  auto frame = std::make_shared<const std::string>(event_frame(message, fresh_payload));
  // The stored flag is ignored: after a stop the frame still reaches this phone, it just is not
  // cached.
  cache_frame_unless_stopped(ctx, *cache, frame);
  co_await io.send_text(*frame);
}

}  // namespace

nlohmann::json window_items_json(const std::vector<OpenApp>& apps) {
  nlohmann::json items = nlohmann::json::array();
  for (const auto& app : apps)
    items.push_back({{"appId", app.app_id}, {"isForeground", app.is_foreground}, {"name", app.name}});
  return items;
}

nlohmann::json now_playing_payload(const NowPlaying& r) {
  return {{"appName", optional_text(r.app_name)}, {"artist", optional_text(r.artist)},
          {"available", r.available},            {"hasSession", r.has_session},
          {"isPlaying", r.is_playing},           {"title", optional_text(r.title)}};
}

std::function<NowPlaying()> ServerContext::default_now_playing_query() {
  return [] { return query_now_playing(); };
}

bool cache_frame_unless_stopped(const ServerContext& ctx, Guarded<std::optional<SharedFrame>>& cache,
                                const SharedFrame& frame) {
  auto slot = cache.lock();
  // Checked under the cache's lock: a stop signals before it empties the cache under the
  // same lock, so either the stop's emptying comes last or this sees the signal.
  if (ctx.shutdown_tx.signalled()) return false;
  *slot = frame;
  return true;
}

net::awaitable<nlohmann::json> collect_open_windows(ServerContext& ctx) {
  std::vector<OpenApp> apps;
  try {
    auto system = ctx.system;
    auto job = [system] { return system->open_apps(); };
    // The job captures its own copy of the system handle rather than the context itself.
    apps = co_await rt::run_blocking(ctx.runtime->blocking(rt::Lane::Feeds), std::move(job));
  } catch (const std::exception& e) {
    log::warn(log::kServer, "open windows query failed: {}", e.what());
  }
  // A failed query leaves apps empty, so the payload is then {"windows": []}.
  co_return nlohmann::json{{"windows", window_items_json(apps)}};
}

net::awaitable<NowPlaying> fetch_now_playing(ServerContext& ctx) {
  try {
    // With no query installed, the job answers the empty record instead of calling an empty
    // function.
    auto job = [query = ctx.now_playing_query] { return query ? query() : NowPlaying{}; };
    co_return co_await rt::run_blocking(ctx.runtime->blocking(rt::Lane::Feeds), std::move(job));
  } catch (const std::exception& e) {
    log::warn(log::kServer, "now playing query failed: {}", e.what());
  }
  co_return NowPlaying{};
}

net::awaitable<void> send_open_windows_snapshot(ServerContext& ctx, FrameIo& io) {
  SharedFrame cached;
  // The pointer is copied out under the lock, so the send below awaits without holding it.
  if (auto c = ctx.open_windows_cache->lock(); c->has_value()) cached = **c;
  if (cached) {
    co_await io.send_text(*cached);
    co_return;
  }
  const nlohmann::json payload = co_await collect_open_windows(ctx);
  co_await send_snapshot(ctx, io, ctx.open_windows_cache, "open_windows", payload);
}

net::awaitable<void> send_now_playing_snapshot(ServerContext& ctx, FrameIo& io) {
  SharedFrame cached;
  if (auto c = ctx.now_playing_cache->lock(); c->has_value()) cached = **c;
  if (cached) {
    co_await io.send_text(*cached);
    co_return;
  }
  const NowPlaying record = co_await fetch_now_playing(ctx);
  const nlohmann::json payload = now_playing_payload(record);
  co_await send_snapshot(ctx, io, ctx.now_playing_cache, "now_playing", payload);
}

}  // namespace quorvane
