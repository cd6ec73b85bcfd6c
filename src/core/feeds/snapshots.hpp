#pragma once
// The open-windows and now-playing feeds: their payloads, and the snapshot that a newly
// paired phone gets at once.

#include "core/net/frame_io.hpp"
#include "core/net/server.hpp"
#include "system/now_playing.hpp"
#include "system/system_ops.hpp"

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json_fwd.hpp>

#include <vector>

namespace quorvane {

// [{"appId","isForeground","name"}…] in the given order.
nlohmann::json window_items_json(const std::vector<OpenApp>& apps);
// {"appName","artist","available","hasSession","isPlaying","title"}, absent texts as null.
nlohmann::json now_playing_payload(const NowPlaying& record);

// {"windows": […]} from open_apps on the blocking pool (an empty list if that failed).
boost::asio::awaitable<nlohmann::json> collect_open_windows(ServerContext& ctx);
// query_now_playing on the blocking pool (the empty record if that failed).
boost::asio::awaitable<NowPlaying> fetch_now_playing(ServerContext& ctx);

// Replaces the feed's cached frame unless the run has been told to stop: a stop empties the
// caches after its signal, and a build still under way must not fill them again.
// Answers whether the frame was stored.
bool cache_frame_unless_stopped(const ServerContext& ctx, Guarded<std::optional<SharedFrame>>& cache,
                                const SharedFrame& frame);

// The feed's last frame, or a fresh one (then cached) when there is none yet.
boost::asio::awaitable<void> send_open_windows_snapshot(ServerContext& ctx, FrameIo& io);
boost::asio::awaitable<void> send_now_playing_snapshot(ServerContext& ctx, FrameIo& io);

}  // namespace quorvane
