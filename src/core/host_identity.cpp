#include "core/host_identity.hpp"

#include "text/utf.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>

#include <climits>
#include <cstdlib>
#endif

namespace quorvane {
namespace {

namespace net = boost::asio;

// The variable's value when it is set and valid Unicode.
std::optional<std::string> env_text(const char* name) {
#ifdef _WIN32
  // mingw's getenv answers in the ANSI code page; ask for UTF-16 and convert strictly.
  std::wstring wname(name, name + std::char_traits<char>::length(name));
  DWORD n = GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
  if (n == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();  // set and empty
  }
  std::wstring value(n, L'\0');
  n = GetEnvironmentVariableW(wname.c_str(), value.data(), n);
  value.resize(n);
  if (value.empty()) return std::string();
  int len = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, value.data(), static_cast<int>(value.size()), nullptr,
                                0, nullptr, nullptr);
  if (len <= 0) return std::nullopt;
  std::string out(static_cast<std::size_t>(len), '\0');
  WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, value.data(), static_cast<int>(value.size()), out.data(), len,
                      nullptr, nullptr);
  return out;
#else
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  std::string s(v);
  // A name that is not valid text is skipped like an unset one.
  if (!text::is_valid_utf8(s)) return std::nullopt;
  return s;
#endif
}

#ifndef _WIN32
// Linux shells keep HOSTNAME to themselves, so the agent would otherwise be "PC" on every
// machine; the kernel's host name is what the machine is called on the network.
std::optional<std::string> system_host_name() {
  char buffer[HOST_NAME_MAX + 1] = {};
  if (gethostname(buffer, sizeof buffer - 1) != 0) return std::nullopt;
  std::string name(buffer);
  if (!text::is_valid_utf8(name)) return std::nullopt;
  return name;
}
#endif

}  // namespace

std::string pc_name() {
  std::optional<std::string> name = env_text("COMPUTERNAME");
  if (!name) name = env_text("HOSTNAME");
#ifndef _WIN32
  if (!name) name = system_host_name();
#endif
  if (!name || name->empty()) return "PC";
  return *name;
}

std::optional<std::string> lan_ip() {
  try {
    net::io_context io;
    net::ip::udp::socket probe(io);
    probe.open(net::ip::udp::v4());
    probe.bind({net::ip::address_v4::any(), 0});
    // A UDP connect only picks the route; nothing is sent.
    probe.connect({net::ip::make_address_v4("8.8.8.8"), 80});
    const auto local = probe.local_endpoint().address();
    if (local.is_unspecified() || local.is_loopback()) return std::nullopt;
    return local.to_string();
  } catch (const boost::system::system_error&) {
    return std::nullopt;
  }
}

std::string status_address(std::uint16_t port) {
  return lan_ip().value_or("0.0.0.0") + ":" + std::to_string(port);
}

}  // namespace quorvane
