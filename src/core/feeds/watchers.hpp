#pragma once
// The open-windows and now-playing watchers of a server run: each rebuilds its feed's
// payload when something may have changed and publishes a new event frame only when the
// payload's text changed. Each ends on the run's shutdown signal.

#include "core/net/server.hpp"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <memory>
#include <string>

namespace quorvane {

// A window change is read this long after its signal, so a burst of changes costs one build.
inline constexpr std::chrono::milliseconds kWindowDebounce{200};
// The media session is read on this schedule; missed ticks come back to back.
inline constexpr std::chrono::milliseconds kNowPlayingPoll{1000};

struct FeedTiming {
  std::chrono::steady_clock::duration window_debounce = kWindowDebounce;
  std::chrono::steady_clock::duration now_playing_poll = kNowPlayingPoll;
};

// `window_changed` is signalled by the window hook when the open windows may have changed.
void spawn_watchers(const ServerContext& ctx, const rt::NotifierPtr& window_changed, FeedTiming timing = {});

// One publish of the open-windows feed. `last_payload` is the watcher's own record of what
// it published last; equal text sends nothing and uses no id.
boost::asio::awaitable<void> publish_open_windows(ServerContext& ctx, std::string& last_payload);

boost::asio::awaitable<void> watch_open_windows(std::shared_ptr<ServerContext> ctx, rt::NotifierPtr window_changed,
                                                std::chrono::steady_clock::duration debounce);
boost::asio::awaitable<void> watch_now_playing(std::shared_ptr<ServerContext> ctx,
                                               std::chrono::steady_clock::duration poll);

}  // namespace quorvane
