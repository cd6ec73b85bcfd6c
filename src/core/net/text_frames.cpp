#include "core/net/text_frames.hpp"

#include "base/log.hpp"

#include "core/protocol/dispatch.hpp"
#include "core/protocol/envelope.hpp"
#include "core/pairing/handshake.hpp"
#include "core/protocol/text_frame.hpp"
#include "runtime/runtime.hpp"
#include "system/app_catalog.hpp"
#include "system/app_search.hpp"

#include <nlohmann/json.hpp>

namespace quorvane {
namespace {

// The reply that `run` makes for a command, or, when it throws (an unexpected fault of the
// system layer), the command's failure with the exception's text, as the layer's reported
// failures are answered: the phone keeps its session. Any thread.
template <class Run>
std::string reply_or_failure(const text_frame::Command& command, const std::string& peer_name, Run run) {
  std::string failure;
  try {
    return run();
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "Unknown error.";
  }
  log::error(log::kServer, "command \"{}\" from {} failed: {}", command.message, peer_name, failure);
  return error_frame(command.id, command.message, ErrorCode::CommandFailed, failure);
}

}  // namespace

boost::asio::awaitable<TextFrameAction> handle_text(ServerContext& ctx, Session& session, FrameIo& io,
                                                    const std::string& text, const std::string& peer_name) {
  auto read = read_text_frame(text);
  if (auto* command = std::get_if<text_frame::Command>(&read)) {
    if (session.paired && command->message == "list_apps") {
      if (!session.search) session.search = std::make_shared<AppSearch>();
      ListAppsRequest request = read_list_apps(command->payload);
      // A catalog that is made and current answers at once when the search is short: a page
      // is a short walk, and a trip to a pool and back would cost more than the answer.
      const auto catalog = ctx.system->ready_app_catalog();
      if (catalog && list_apps_is_quick(catalog, *session.search, request)) {
        io.queue_text(reply_or_failure(*command, peer_name, [&] {
          return list_apps_frame(catalog, *session.search, command->id, command->message, request);
        }));
        co_return TextFrameAction::Continue;
      }
      // A scan or a merge to wait for, or a long search: on a lookup pool, like every
      // command that may take long. The job owns what it uses.
      auto job = [system = ctx.system, search = session.search, request = std::move(request),
                  command = std::move(*command), peer_name] {
        return reply_or_failure(command, peer_name, [&] {
          return list_apps_frame(system->app_catalog(), *search, command.id, command.message, request);
        });
      };
      std::string frame = co_await rt::run_blocking(ctx.runtime->blocking(rt::Lane::Lookups), std::move(job));
      io.queue_text(std::move(frame));
      co_return TextFrameAction::Continue;
    }
    std::string reply;
    if (command_uses_system(session.paired, command->message)) {
      // The system layer may block (a scan, a launch): off the network threads, so one
      // phone's slow command never stalls the others. Lookups and actions have pools of
      // their own, so phones waiting on a slow scan never hold up a media key.
      const bool acts = command->message == "system_action" || command->message == "launch_or_focus";
      rt::BlockingPool& pool = ctx.runtime->blocking(acts ? rt::Lane::Actions : rt::Lane::Lookups);
      // The job owns what it uses: the session may be gone before the job returns.
      auto job = [system = ctx.system, paired = session.paired, command = std::move(*command), peer_name] {
        return reply_or_failure(command, peer_name, [&] { return run_text_command(system, paired, command).text; });
      };
      reply = co_await rt::run_blocking(pool, std::move(job));
    } else {
      reply = reply_or_failure(*command, peer_name,
                               [&] { return run_text_command(ctx.system, session.paired, *command).text; });
    }
    io.queue_text(std::move(reply));
    co_return TextFrameAction::Continue;
  }
  TextFrameOutcome& outcome = std::get<TextFrameOutcome>(read);

  if (auto* reply = std::get_if<text_frame::Reply>(&outcome)) {
    io.queue_text(std::move(reply->text));
    co_return TextFrameAction::Continue;
  }
  if (auto* handshake = std::get_if<text_frame::Handshake>(&outcome)) {
    // Only the latest handshake of a connection counts: a paired session first gives up
    // the live-session entry that its pairing holds.
    if (session.paired && session.device_id) {
      bool removed;
      {
        auto live = ctx.live_sessions->lock();
        removed = remove_session_if_current(*live, *session.device_id, session.connection_id);
      }
      if (removed) emit_devices_changed(ctx.app);
    }
    const bool gone = co_await handle_handshake(ctx, session, io, handshake->id, handshake->payload);
    co_return gone ? TextFrameAction::EndSession : TextFrameAction::Continue;
  }
  co_return TextFrameAction::Continue;
}

std::string drop_notice(DropReason reason) {
  const nlohmann::json payload{
      {"reason", reason == DropReason::Blocked ? "This PC blocked this device." : "This PC removed the connection."}};
  return event_frame(reason == DropReason::Blocked ? "pairing_blocked" : "pairing_revoked", payload);
}

}  // namespace quorvane
