#pragma once
// Saves again, by itself, each store whose last save failed (a full disk, a folder made
// read-only), until a save succeeds: a Block or a Forget the user was told could not be
// saved must not be undone by the next start once the disk has room again. One per agent,
// beside its four stores.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/guarded.hpp"
#include "core/stores/block_list.hpp"
#include "core/stores/manual_app_store.hpp"
#include "core/stores/settings_store.hpp"
#include "core/stores/trust_store.hpp"

namespace quorvane {

class SaveRetry {
 public:
  // How often an unsaved store is tried again, and how often a retry that still fails says
  // so in the log.
  static constexpr std::chrono::milliseconds kInterval{5000};
  static constexpr std::chrono::milliseconds kWarnInterval{60000};

  // Hooks itself into each store (on_unsaved) and starts its thread, which sleeps without
  // a timeout while every store is saved: an agent whose files are written costs no
  // wake-up. A store already unsaved (the start-up's first settings save) is tried soon.
  SaveRetry(Shared<TrustStore> trust, Shared<BlockList> blocked, Shared<ManualAppStore> manual,
            Shared<SettingsStore> settings, std::chrono::milliseconds interval = kInterval,
            std::chrono::milliseconds warn_interval = kWarnInterval);
  ~SaveRetry();
  SaveRetry(const SaveRetry&) = delete;
  SaveRetry& operator=(const SaveRetry&) = delete;

  // Saves each unsaved store once, on the calling thread, each failure logged: at stop and
  // before the process ends. The errors of those still unsaved ("Could not save …").
  std::vector<std::string> save_now();

  // What one pass over the stores did.
  struct Pass {
    std::size_t saved = 0;
    std::vector<std::string> failures;
  };

 private:
  // Shared with the stores' hooks, which may outlive this (a store held by a session that
  // is still ending): ringing it needs nothing else. A plain flag stops the thread, not a
  // stop_token: with mingw's libstdc++ 12 (no futex), a condition_variable_any woken through
  // a stop_token was seen under Wine to sleep for good where it waits for the stop's
  // callback to have finished (an atomic wait that missed its release), and the join with it.
  struct Signal {
    std::mutex mutex;
    std::condition_variable changed;
    bool rung = false;
    bool stop = false;
    void ring();
  };

  Pass save_unsaved(SaveLog log);
  void run();

  Shared<TrustStore> trust_;
  Shared<BlockList> blocked_;
  Shared<ManualAppStore> manual_;
  Shared<SettingsStore> settings_;
  std::chrono::milliseconds interval_;
  std::chrono::milliseconds warn_interval_;
  std::shared_ptr<Signal> signal_ = std::make_shared<Signal>();
  std::thread thread_;  // last: started once everything it uses is there
};

}  // namespace quorvane
