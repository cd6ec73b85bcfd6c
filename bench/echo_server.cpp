// bench_echo_server [--threads N] [--port P] [--hop] [--json]: the WebSocket stack's own
// limit, for comparison with the agent. Built like the agent's server (Beast over a
// tcp_stream, a strand per connection, C++20 coroutines, an io_context run by N threads),
// but every message is written straight back. Listens on 127.0.0.1 (port P, else a free
// one), prints "port <n>" on stdout, and ends at the end of its stdin.
//
// Two switches add one cost at a time, to see what each would cost the agent:
//   --hop   each reply is made on a separate pool of 4 threads and the session resumes on
//           its strand afterwards: what the agent does only for the commands that reach
//           the system layer (list_apps, get_app_icon, system_action, launch_or_focus),
//           never for the benchmark's echo command, which it answers on the network thread;
//   --json  the reply is the ack the agent gives the echo command, made with a general
//           JSON document: the text checked by one pass, parsed into a document by a
//           second, and a reply document built and written out.

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using nlohmann::json;
constexpr auto use_tuple = net::as_tuple(net::use_awaitable);

struct Mode {
  bool json = false;
  std::optional<net::thread_pool> pool;  // set with --hop
};

std::string make_reply(const Mode& mode, std::string text) {
  if (!mode.json) return text;
  if (!json::accept(text)) return text;
  const json frame = json::parse(text);
  const std::string message = frame.value("message", "");
  json payload = json::object();
  payload["echo"] = message;
  payload["ok"] = true;
  json reply = json::object();
  reply["id"] = frame.value("id", "");
  reply["message"] = message;
  reply["payload"] = payload;
  reply["protocolVersion"] = 1;
  reply["type"] = "ack";
  return reply.dump(-1, ' ', false, json::error_handler_t::replace);
}

net::awaitable<void> echo_session(Mode& mode, tcp::socket socket) {
  websocket::stream<beast::tcp_stream> ws(std::move(socket));
  // The same options as the agent's connections: a handshake limit, no idle pings.
  ws.set_option(websocket::stream_base::timeout{std::chrono::seconds(10), websocket::stream_base::none(), false});
  ws.read_message_max(1 << 20);
  if (auto [ec] = co_await ws.async_accept(use_tuple); ec) co_return;
  beast::flat_buffer buffer;
  for (;;) {
    auto [read_ec, n] = co_await ws.async_read(buffer, use_tuple);
    if (read_ec) co_return;
    ws.text(ws.got_text());
    if (!mode.json && !mode.pool) {
      auto [write_ec, written] = co_await ws.async_write(buffer.data(), use_tuple);
      if (write_ec) co_return;
      buffer.consume(buffer.size());
      continue;
    }
    std::string text = beast::buffers_to_string(buffer.data());
    buffer.consume(buffer.size());
    std::string reply;
    if (mode.pool) {
      auto job = [&mode, text = std::move(text)]() -> net::awaitable<std::string> { co_return make_reply(mode, text); };
      reply = co_await net::co_spawn(mode.pool->get_executor(), std::move(job), net::use_awaitable);
    } else {
      reply = make_reply(mode, std::move(text));
    }
    auto [write_ec, written] = co_await ws.async_write(net::buffer(reply), use_tuple);
    if (write_ec) co_return;
  }
}

net::awaitable<void> accept_loop(Mode& mode, net::io_context& io, tcp::acceptor& acceptor) {
  for (;;) {
    auto [ec, socket] = co_await acceptor.async_accept(net::make_strand(io), use_tuple);
    if (ec) co_return;
    auto ex = socket.get_executor();
    net::co_spawn(ex, echo_session(mode, std::move(socket)), net::detached);
  }
}

}  // namespace

int main(int argc, char** argv) {
  int threads = 2;
  unsigned short port = 0;
  Mode mode;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--threads" && i + 1 < argc) threads = std::max(1, std::atoi(argv[++i]));
    else if (arg == "--port" && i + 1 < argc) port = static_cast<unsigned short>(std::atoi(argv[++i]));
    else if (arg == "--hop") mode.pool.emplace(4);
    else if (arg == "--json") mode.json = true;
  }
  net::io_context io(threads);
  tcp::acceptor acceptor(io, tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
  net::co_spawn(io, accept_loop(mode, io, acceptor), net::detached);
  std::vector<std::thread> workers;
  for (int i = 0; i < threads; ++i) workers.emplace_back([&io] { io.run(); });
  std::printf("port %u\n", static_cast<unsigned>(acceptor.local_endpoint().port()));
  std::fflush(stdout);
  for (std::string line; std::getline(std::cin, line);) {
  }
  // Sessions may be mid-write: end without unwinding them, as the console host does.
  std::_Exit(0);
}
