#include "core/feeds/watchers.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <nlohmann/json.hpp>
#include <thread>

#include "core/protocol/envelope.hpp"
#include "core/fake_system_ops.hpp"

namespace quorvane {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

// Open windows as a test sets them; every build is counted and timed.
class WindowsFake : public testing::FakeSystemOps {
 public:
  // The list as it was when the build began: a hook that changes it changes the next build's.
  std::vector<OpenApp> open_apps() override {
    std::function<void()> hook;
    std::vector<OpenApp> windows;
    {
      std::lock_guard lock(mutex_);
      build_times_.push_back(Clock::now());
      hook = during_build;
      if (fail_) throw std::runtime_error("enumeration failed");
      windows = windows_;
    }
    if (hook) hook();
    return windows;
  }
  void set_windows(std::vector<OpenApp> w) {
    std::lock_guard lock(mutex_);
    windows_ = std::move(w);
  }
  void set_failing(bool f) {
    std::lock_guard lock(mutex_);
    fail_ = f;
  }
  std::vector<Clock::time_point> builds() {
    std::lock_guard lock(mutex_);
    return build_times_;
  }
  std::function<void()> during_build;  // set before the watchers start

 private:
  std::mutex mutex_;
  std::vector<OpenApp> windows_;
  bool fail_ = false;
  std::vector<Clock::time_point> build_times_;
};

// A now-playing query whose answer and duration a test sets.
struct NowPlayingFake {
  std::mutex mutex;
  NowPlaying record{.available = true,
                    .has_session = false,
                    .is_playing = false,
                    .app_name = std::nullopt,
                    .title = std::nullopt,
                    .artist = std::nullopt};
  std::chrono::milliseconds first_call_takes{0};
  std::vector<Clock::time_point> calls;

  NowPlaying query() {
    std::chrono::milliseconds pause{0};
    {
      std::lock_guard lock(mutex);
      calls.push_back(Clock::now());
      if (calls.size() == 1) pause = first_call_takes;
    }
    std::this_thread::sleep_for(pause);
    std::lock_guard lock(mutex);
    return record;
  }
  std::size_t count() {
    std::lock_guard lock(mutex);
    return calls.size();
  }
};

std::uint64_t id_number(const std::string& id) { return std::stoull(id.substr(id.rfind('-') + 1)); }

class Watchers : public ::testing::Test {
 protected:
  // Before the runtime, so that it outlives it: the runtime's end destroys the watchers it
  // still holds, and only that joins a now-playing poll that may be calling it.
  NowPlayingFake now_playing;
  rt::Runtime runtime{2};
  std::shared_ptr<WindowsFake> system = std::make_shared<WindowsFake>();
  rt::NotifierPtr window_changed = std::make_shared<rt::Notifier>();
  // The watchers reach the system, the runtime, the stop signal and their two feeds; the
  // parts that serve connections have no use here and stay empty.
  ServerContext ctx{.app = nullptr,
                    .system = system,
                    .runtime = &runtime,
                    .connection_count = nullptr,
                    .known_devices = nullptr,
                    .blocked_devices = nullptr,
                    .pending_approvals = nullptr,
                    .live_sessions = nullptr,
                    .shutdown_tx = ShutdownSender::create(),
                    .device_dropped_tx = {},
                    .superseded_tx = {},
                    .pairing_token = nullptr,
                    .open_windows_tx = rt::BroadcastSender<SharedFrame>(16),
                    .open_windows_cache = make_shared_guarded(std::optional<SharedFrame>{}),
                    .now_playing_tx = rt::BroadcastSender<SharedFrame>(16),
                    .now_playing_cache = make_shared_guarded(std::optional<SharedFrame>{}),
                    .now_playing_query = [this] { return now_playing.query(); }};
  rt::BroadcastReceiver<SharedFrame> windows_rx = ctx.open_windows_tx.subscribe();
  rt::BroadcastReceiver<SharedFrame> playing_rx = ctx.now_playing_tx.subscribe();

  ~Watchers() override {
    ctx.shutdown_tx.signal();
    runtime.shutdown();
  }

  void start(FeedTiming timing = {}) { spawn_watchers(ctx, window_changed, timing); }

  // The frames received within `wait` (returns early once `n` have come).
  static std::vector<json> frames(rt::BroadcastReceiver<SharedFrame>& rx, std::size_t n, Clock::duration wait) {
    std::vector<json> out;
    const auto until = Clock::now() + wait;
    while (out.size() < n) {
      auto r = rx.try_recv();
      if (r.status == rt::RecvStatus::Value) {
        out.push_back(json::parse(**r.value));
        continue;
      }
      if (Clock::now() >= until) break;
      std::this_thread::sleep_for(5ms);
    }
    return out;
  }
  // True once `done` holds, asking again until the deadline: a loaded machine runs the
  // watchers late, never early.
  template <class Done>
  static bool eventually(Done done, Clock::duration wait = 10s) {
    const auto until = Clock::now() + wait;
    while (!done()) {
      if (Clock::now() >= until) return false;
      std::this_thread::sleep_for(5ms);
    }
    return true;
  }
  static std::string cached(Shared<std::optional<SharedFrame>>& cache) {
    auto c = cache->lock();
    return c->has_value() ? ***c : std::string("<empty>");
  }
};

TEST_F(Watchers, EachFeedPublishesAtOnceThenOnlyWhatChanged) {
  start({.window_debounce = 50ms, .now_playing_poll = 50ms});
  auto windows = frames(windows_rx, 1, 5s);
  auto playing = frames(playing_rx, 1, 5s);
  ASSERT_EQ(windows.size(), 1u);
  ASSERT_EQ(playing.size(), 1u);
  EXPECT_EQ(windows[0]["type"], "event");
  EXPECT_EQ(windows[0]["message"], "open_windows");
  EXPECT_EQ(windows[0]["payload"], json::parse(R"({"windows":[]})"));
  EXPECT_EQ(playing[0]["message"], "now_playing");
  EXPECT_EQ(playing[0]["payload"], json::parse(R"({"appName":null,"artist":null,"available":true,
                                                   "hasSession":false,"isPlaying":false,"title":null})"));
  EXPECT_EQ(json::parse(cached(ctx.open_windows_cache)), windows[0]);
  EXPECT_EQ(json::parse(cached(ctx.now_playing_cache)), playing[0]);

  // Unchanged content: builds and ticks go on, but no frame is made and no id is taken.
  const auto before = id_number(next_message_id(kIdKindEvent));
  window_changed->notify();
  const auto ticks = now_playing.count();
  ASSERT_TRUE(eventually([&] { return system->builds().size() >= 2 && now_playing.count() >= ticks + 3; }));
  EXPECT_EQ(system->builds().size(), 2u);
  EXPECT_EQ(id_number(next_message_id(kIdKindEvent)), before + 1);
  EXPECT_TRUE(frames(windows_rx, 1, 0ms).empty());
  EXPECT_TRUE(frames(playing_rx, 1, 0ms).empty());

  // A change is published, in the order open_apps gave.
  system->set_windows({{"C:\\b.exe", "b", true}, {"C:\\a.exe", "a", false}});
  window_changed->notify();
  windows = frames(windows_rx, 1, 5s);
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(windows[0]["payload"], json::parse(R"({"windows":[{"appId":"C:\\b.exe","isForeground":true,"name":"b"},
                                                              {"appId":"C:\\a.exe","isForeground":false,"name":"a"}]})"));
  {
    std::lock_guard lock(now_playing.mutex);
    now_playing.record = NowPlaying{true, true, true, "Player", "Song", "Band"};
  }
  playing = frames(playing_rx, 1, 5s);
  ASSERT_EQ(playing.size(), 1u);
  EXPECT_EQ(playing[0]["payload"], json::parse(R"({"appName":"Player","artist":"Band","available":true,
                                                   "hasSession":true,"isPlaying":true,"title":"Song"})"));

  // A new run's watchers publish their first frames although the content is the same.
  ctx.shutdown_tx.signal();
  std::this_thread::sleep_for(100ms);
  ctx.shutdown_tx = ShutdownSender::create();
  start();
  EXPECT_EQ(frames(windows_rx, 1, 5s).size(), 1u);
  EXPECT_EQ(frames(playing_rx, 1, 5s).size(), 1u);
}

TEST_F(Watchers, ABurstOfChangesCostsOneBuildAfterThePauseAndOneMore) {
  // Signals that come while the watcher builds leave exactly one more round, after the pause.
  // Each burst comes from inside a build, so it is over before that build ends however late
  // the machine runs any thread: a burst during the first list (before the watcher waits at
  // all) with a change to the windows, then another during the build that burst causes.
  std::atomic<int> build{0};
  std::atomic<Clock::time_point> first_signal{};
  system->during_build = [&] {
    const int n = ++build;
    if (n == 1) {
      system->set_windows({{"C:\\a.exe", "a", false}});
      first_signal = Clock::now();
    }
    if (n <= 2)
      for (int i = 0; i < 10; ++i) window_changed->notify();
  };
  start({.window_debounce = 200ms, .now_playing_poll = 1s});
  ASSERT_TRUE(eventually([&] { return system->builds().size() >= 3; }));
  // The first list, then the change the second build found; the third found nothing new.
  // The wait also gives a round that is not owed the time to show itself (200 ms after the third).
  const auto windows = frames(windows_rx, 3, 1s);
  ASSERT_EQ(windows.size(), 2u);
  EXPECT_EQ(windows[1]["payload"], json::parse(R"({"windows":[{"appId":"C:\\a.exe","isForeground":false,"name":"a"}]})"));
  const auto builds = system->builds();
  ASSERT_EQ(builds.size(), 3u) << "no round for signals that a build had already seen";
  EXPECT_GE(builds[1] - first_signal.load(), 200ms);
  EXPECT_GE(builds[2] - builds[1], 200ms);
}

TEST_F(Watchers, MissedNowPlayingTicksComeBackToBack) {
  now_playing.first_call_takes = 1000ms;
  const auto started = Clock::now();
  start({.window_debounce = 200ms, .now_playing_poll = 300ms});
  // Ticks were due at 300, 600 and 900 ms while the first query ran: all three follow it at
  // once, and the next waits for its own time (1200 ms). Judged by when the queries began,
  // so that a slow machine (Wine under load) shifts them all alike.
  const auto deadline = Clock::now() + 10s;
  while (now_playing.count() < 5 && Clock::now() < deadline) std::this_thread::sleep_for(20ms);
  std::vector<Clock::time_point> calls;
  {
    std::lock_guard lock(now_playing.mutex);
    calls = now_playing.calls;
  }
  ASSERT_GE(calls.size(), 5u);
  EXPECT_GE(calls[1] - calls[0], 1000ms) << "the first query ran its whole second";
  EXPECT_LT(calls[3] - calls[1], 250ms) << "the missed ticks come back to back, not a poll apart";
  EXPECT_GE(calls[4] - started, 1200ms) << "the next tick keeps its own time";
}

TEST_F(Watchers, AFailedBuildPublishesAnEmptyList) {
  system->set_windows({{"C:\\a.exe", "a", false}});
  start({.window_debounce = 20ms, .now_playing_poll = 1s});
  ASSERT_EQ(frames(windows_rx, 1, 5s).size(), 1u);
  system->set_failing(true);
  window_changed->notify();
  const auto windows = frames(windows_rx, 1, 5s);
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(windows[0]["payload"], json::parse(R"({"windows":[]})"));
}

TEST_F(Watchers, ABuildThatOutlastsTheStopLeavesTheCacheEmpty) {
  std::promise<void> entered, release;
  auto released = release.get_future().share();
  std::atomic<int> build{0};
  system->during_build = [&] {
    if (++build != 2) return;
    entered.set_value();
    released.wait();
  };
  start({.window_debounce = 10ms, .now_playing_poll = 1s});
  ASSERT_EQ(frames(windows_rx, 1, 5s).size(), 1u);
  system->set_windows({{"C:\\a.exe", "a", false}});
  window_changed->notify();
  ASSERT_EQ(entered.get_future().wait_for(5s), std::future_status::ready);

  // What stop_agent does: the signal, then the caches emptied.
  ctx.shutdown_tx.signal();
  *ctx.open_windows_cache->lock() = std::nullopt;
  *ctx.now_playing_cache->lock() = std::nullopt;
  release.set_value();
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(cached(ctx.open_windows_cache), "<empty>");
  EXPECT_TRUE(frames(windows_rx, 1, 0ms).empty());
}

}  // namespace
}  // namespace quorvane
