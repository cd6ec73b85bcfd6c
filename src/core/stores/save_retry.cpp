/*
 * Keeps retrying the saves of four stores whose last save failed, on a thread of its own. The
 * constructor installs a hook in each store that rings a shared Signal. The thread sleeps without
 * a timeout until a ring. Then, once per interval, it locks each store in turn and quietly saves
 * the unsaved ones. It logs remaining failures at most once per warn interval and goes back to the
 * untimed wait after a pass with no failure. The destructor sets stop and joins the thread.
 */
#include "core/stores/save_retry.hpp"

#include "base/log.hpp"

#include <utility>

namespace quorvane {
namespace {

// Hooks `ring` into a store and tells whether it is unsaved already.
template <class Store>
bool hook_into(Guarded<Store>& store, const std::function<void()>& ring) {
  auto locked = store.lock();
  locked->on_unsaved = ring;
  // The flag is read under the same lock that installed the hook, so a store marked unsaved before
  // it was hooked is still reported.
  return locked->unsaved;
}

// Saves the store if it is unsaved; counts the save, or keeps its error.
template <class Store, class Save>
void save_if_unsaved(Guarded<Store>& store, Save save, SaveLog log, SaveRetry::Pass& pass) {
  auto locked = store.lock();
  if (!locked->unsaved) return;
  if (Result<void> saved = save(*locked, log); saved)
    ++pass.saved;
  else
    pass.failures.push_back(saved.error());
}

}  // namespace

void SaveRetry::Signal::ring() {
  {
    // Setting rung under the mutex keeps the waiting thread from checking its predicate between
    // the set and the notify and then missing the ring.
    std::lock_guard lock(mutex);
    rung = true;
  }
  changed.notify_all();
}

SaveRetry::SaveRetry(Shared<TrustStore> trust, Shared<BlockList> blocked, Shared<ManualAppStore> manual,
                     Shared<SettingsStore> settings, std::chrono::milliseconds interval,
                     std::chrono::milliseconds warn_interval)
    : trust_(std::move(trust)),
      blocked_(std::move(blocked)),
      manual_(std::move(manual)),
      settings_(std::move(settings)),
      interval_(interval),
      warn_interval_(warn_interval) {
  // The hook copies the shared_ptr rather than capturing this, so a store that outlives this
  // object rings a Signal that still exists.
  const std::function<void()> ring = [signal = signal_] { signal->ring(); };
  bool unsaved = hook_into(*trust_, ring);
  // hook_into comes before ||, so every store is hooked even when an earlier one was already
  // unsaved.
  unsaved = hook_into(*blocked_, ring) || unsaved;
  unsaved = hook_into(*manual_, ring) || unsaved;
  unsaved = hook_into(*settings_, ring) || unsaved;
  if (unsaved) signal_->ring();
  // The thread starts only after every hook is installed.
  thread_ = std::thread([this] { run(); });
}

SaveRetry::~SaveRetry() {
  {
    std::lock_guard lock(signal_->mutex);
    signal_->stop = true;
  }
  signal_->changed.notify_all();
  if (thread_.joinable()) thread_.join();
}

std::vector<std::string> SaveRetry::save_now() { return save_unsaved(SaveLog::Warn).failures; }

SaveRetry::Pass SaveRetry::save_unsaved(SaveLog log) {
  // One store's lock at a time, as everywhere.
  Pass pass;
  save_if_unsaved(*trust_, [](TrustStore& s, SaveLog l) { return save_known_devices(s, l); }, log, pass);
  save_if_unsaved(*blocked_, [](BlockList& s, SaveLog l) { return save_blocked_devices(s, l); }, log, pass);
  save_if_unsaved(*manual_, [](ManualAppStore& s, SaveLog l) { return save_manual_apps(s, l); }, log, pass);
  save_if_unsaved(*settings_, [](SettingsStore& s, SaveLog l) { return save_settings(s, l); }, log, pass);
  return pass;
}

void SaveRetry::run() {
  using Clock = std::chrono::steady_clock;
  std::unique_lock lock(signal_->mutex);
  for (;;) {
    signal_->changed.wait(lock, [&] { return signal_->rung || signal_->stop; });
    if (signal_->stop) return;
    // A save failed (and said so): try again every interval, quietly, until all is saved.
    Clock::time_point warned = Clock::now();
    for (;;) {
      // This returns true only on stop, so a ring during the interval does not shorten it.
      if (signal_->changed.wait_for(lock, interval_, [&] { return signal_->stop; })) return;
      // A ring that comes while the pass runs sets rung again, so after a clean pass the outer
      // wait wakes at once and retries.
      signal_->rung = false;
      // Unlocking lets rings during the saves, which take this mutex, proceed without waiting for
      // the pass.
      lock.unlock();
      const Pass pass = save_unsaved(SaveLog::Quiet);
      const Clock::time_point now = Clock::now();
      if (pass.failures.empty()) {
        if (pass.saved > 0) log::info(log::kServer, "the files that could not be saved earlier are saved now");
      } else if (now - warned >= warn_interval_) {
        warned = now;
        for (const std::string& failure : pass.failures)
          log::warn(log::kServer, "{} (still; tried again every {} ms)", failure, interval_.count());
      }
      lock.lock();
      if (pass.failures.empty()) break;
    }
  }
}

}  // namespace quorvane
