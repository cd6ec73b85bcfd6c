#include "core/feeds/watchers.hpp"

#include "base/log.hpp"
#include "core/protocol/envelope.hpp"
#include "core/feeds/snapshots.hpp"
#include "runtime/runtime.hpp"
#include "runtime/select.hpp"

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <nlohmann/json.hpp>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace quorvane {
namespace {

namespace net = boost::asio;

// The payload's text as the watchers compare it.
std::string payload_text(const nlohmann::json& payload) {
  return payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Publishing steps after the comparison: frame, cache, send.
void publish_frame(ServerContext& ctx, const nlohmann::json& payload, const char* event,
                   Guarded<std::optional<SharedFrame>>& cache, rt::BroadcastSender<SharedFrame>& tx) {
  auto frame = std::make_shared<const std::string>(event_frame(event, payload));
  // A stop that came during the build keeps the caches empty and the phones unbothered.
  if (!cache_frame_unless_stopped(ctx, cache, frame)) return;
  tx.send(frame);  // no listening session is not a failure
}

// Publishing steps after the build: compare with the last text, then frame, cache, send.
void publish_payload(ServerContext& ctx, const nlohmann::json& payload, std::string& last_payload,
                     const char* event, Guarded<std::optional<SharedFrame>>& cache,
                     rt::BroadcastSender<SharedFrame>& tx) {
  std::string text = payload_text(payload);
  // The payload, not the frame: a frame's id differs on every build.
  if (text == last_payload) return;
  last_payload = std::move(text);
  publish_frame(ctx, payload, event, cache, tx);
}

// The now-playing poll on a thread of its own: it sleeps until the next tick, reads the
// media session and compares the payload's text with the last one published, so a tick
// that finds nothing new wakes that one thread and nothing else (a timer on the runtime
// would wake a network thread, then a pool thread, then a network thread again, every
// second). Ticks are due at the start plus whole periods; late ones follow back to back
// until the schedule is caught up. A changed payload goes to `on_change` on this thread.
class NowPlayingPoller {
 public:
  using Clock = std::chrono::steady_clock;

  NowPlayingPoller(std::function<NowPlaying()> query, Clock::duration poll,
                   std::function<void(nlohmann::json)> on_change)
      : query_(std::move(query)), poll_(poll), on_change_(std::move(on_change)), thread_([this] { run(); }) {}
  ~NowPlayingPoller() {
    request_stop();
    join();
  }
  NowPlayingPoller(const NowPlayingPoller&) = delete;
  NowPlayingPoller& operator=(const NowPlayingPoller&) = delete;

  // No change is handed on after this returns; a read under way completes first.
  void request_stop() {
    std::lock_guard lock(mutex_);
    stop_ = true;
    wake_.notify_all();
  }
  void join() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  void run() {
    std::string last_payload;
    auto due = Clock::now();
    for (;;) {
      {
        std::unique_lock lock(mutex_);
        if (wake_.wait_until(lock, due, [this] { return stop_; })) return;
      }
      due += poll_;
      NowPlaying record;
      try {
        if (query_) record = query_();
      } catch (const std::exception& e) {
        log::warn(log::kServer, "now playing query failed: {}", e.what());
      }
      nlohmann::json payload = now_playing_payload(record);
      std::string text = payload_text(payload);
      if (text == last_payload) continue;
      last_payload = std::move(text);
      std::lock_guard lock(mutex_);
      if (stop_) return;
      on_change_(std::move(payload));
    }
  }

  std::function<NowPlaying()> query_;
  Clock::duration poll_;
  std::function<void(nlohmann::json)> on_change_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;  // last: started once everything it uses is made
};

// The hook's notifier as a source of a multi-source wait: its wake-ups are forwarded to the
// wait's notifier on the watcher's strand. One wake-up is kept while the watcher is busy, so
// signals during a pause or a build leave exactly one more round.
class WindowChangeSource {
 public:
  WindowChangeSource(rt::NotifierPtr changed, rt::NotifierPtr wake, net::any_io_executor ex)
      : changed_(std::move(changed)), state_(std::make_shared<State>(State{false, std::move(wake)})), ex_(std::move(ex)) {
    arm();
  }
  bool ready() const { return state_->pending; }
  // Taken before the pause: a wake-up the notifier kept meanwhile is older than the build
  // that follows, so it is dropped; signals from now on leave one more round.
  void consume() {
    state_->pending = false;
    changed_->clear();
    arm();
  }

 private:
  struct State {
    bool pending;
    rt::NotifierPtr wake;
  };
  void arm() {
    changed_->wait(net::bind_executor(ex_, [state = state_] {
      state->pending = true;
      state->wake->notify();
    }));
  }
  rt::NotifierPtr changed_;
  std::shared_ptr<State> state_;
  net::any_io_executor ex_;
};

void log_watcher_end(const char* what, std::exception_ptr e) {
  if (!e) return;
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    log::error(log::kServer, "{} watcher ended with an error: {}", what, ex.what());
  } catch (...) {
    log::error(log::kServer, "{} watcher ended with an unknown error", what);
  }
}

}  // namespace

net::awaitable<void> publish_open_windows(ServerContext& ctx, std::string& last_payload) {
  const nlohmann::json payload = co_await collect_open_windows(ctx);
  publish_payload(ctx, payload, last_payload, "open_windows", *ctx.open_windows_cache, ctx.open_windows_tx);
}

net::awaitable<void> watch_open_windows(std::shared_ptr<ServerContext> ctx, rt::NotifierPtr window_changed,
                                        std::chrono::steady_clock::duration debounce) {
  auto ex = co_await net::this_coro::executor;
  std::string last_payload;
  co_await publish_open_windows(*ctx, last_payload);

  rt::Select select;
  auto shutdown = ctx->shutdown_tx.subscribe();
  shutdown.attach(select.notifier());
  WindowChangeSource changes(window_changed, select.notifier(), ex);
  const std::vector<std::function<bool()>> sources{[&] { return shutdown.ready(); }, [&] { return changes.ready(); }};
  for (;;) {
    if (co_await select.wait(sources) == 0) co_return;
    changes.consume();
    net::steady_timer pause(ex, debounce);
    co_await pause.async_wait(net::use_awaitable);
    co_await publish_open_windows(*ctx, last_payload);
  }
}

net::awaitable<void> watch_now_playing(std::shared_ptr<ServerContext> ctx, std::chrono::steady_clock::duration poll) {
  auto ex = co_await net::this_coro::executor;
  rt::Select select;
  auto shutdown = ctx->shutdown_tx.subscribe();
  shutdown.attach(select.notifier());
  // The poll's thread hands a changed payload to this watcher's strand, which frames and
  // publishes it: the network threads hear of the poll only when the payload changed.
  auto poller = std::make_shared<NowPlayingPoller>(ctx->now_playing_query, poll, [ctx, ex](nlohmann::json payload) {
    net::post(ex, [ctx, payload = std::move(payload)] {
      publish_frame(*ctx, payload, "now_playing", *ctx->now_playing_cache, ctx->now_playing_tx);
    });
  });
  const std::vector<std::function<bool()>> sources{[&] { return shutdown.ready(); }};
  co_await select.wait(sources);
  poller->request_stop();
  // A read under way (bounded by the query itself) is waited for on the feeds' pool, never
  // on a network thread.
  auto join = [poller] {
    poller->join();
    return true;
  };
  co_await rt::run_blocking(ctx->runtime->blocking(rt::Lane::Feeds), std::move(join));
}

void spawn_watchers(const ServerContext& ctx, const rt::NotifierPtr& window_changed, FeedTiming timing) {
  auto& io = ctx.runtime->io();
  // Each watcher gets its own copy of the run's handles (coroutine arguments stay shared handles).
  net::co_spawn(net::make_strand(io),
                watch_open_windows(std::make_shared<ServerContext>(ctx), window_changed, timing.window_debounce),
                [](std::exception_ptr e) { log_watcher_end("open windows", e); });
  net::co_spawn(net::make_strand(io), watch_now_playing(std::make_shared<ServerContext>(ctx), timing.now_playing_poll),
                [](std::exception_ptr e) { log_watcher_end("now playing", e); });
}

}  // namespace quorvane
