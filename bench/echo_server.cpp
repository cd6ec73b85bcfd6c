// bench_echo_server [--threads N]: the WebSocket stack's own limit, for comparison with the
// agent. Built like the agent's server (Beast over a tcp_stream, a strand per connection,
// C++20 coroutines, an io_context run by N threads), but every message is written straight
// back. Listens on a free port of 127.0.0.1, prints "port <n>" on stdout, and ends at the
// end of its stdin.

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
constexpr auto use_tuple = net::as_tuple(net::use_awaitable);

net::awaitable<void> echo_session(tcp::socket socket) {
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
    auto [write_ec, written] = co_await ws.async_write(buffer.data(), use_tuple);
    if (write_ec) co_return;
    buffer.consume(buffer.size());
  }
}

net::awaitable<void> accept_loop(net::io_context& io, tcp::acceptor& acceptor) {
  for (;;) {
    auto [ec, socket] = co_await acceptor.async_accept(net::make_strand(io), use_tuple);
    if (ec) co_return;
    auto ex = socket.get_executor();
    net::co_spawn(ex, echo_session(std::move(socket)), net::detached);
  }
}

}  // namespace

int main(int argc, char** argv) {
  int threads = 2;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::string(argv[i]) == "--threads") threads = std::max(1, std::atoi(argv[i + 1]));
  }
  net::io_context io(threads);
  tcp::acceptor acceptor(io, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0));
  net::co_spawn(io, accept_loop(io, acceptor), net::detached);
  std::vector<std::thread> workers;
  for (int i = 0; i < threads; ++i) workers.emplace_back([&io] { io.run(); });
  std::printf("port %u\n", static_cast<unsigned>(acceptor.local_endpoint().port()));
  std::fflush(stdout);
  for (std::string line; std::getline(std::cin, line);) {
  }
  // Sessions may be mid-write: end without unwinding them, as the console host does.
  std::_Exit(0);
}
