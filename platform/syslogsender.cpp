/*
 * Sends each log line as one UDP datagram in the RFC 3164 layout to an IPv4 address resolved once
 * in the constructor, which also opens the socket and records the local host name; send only
 * formats and sends, swallowing every failure.
 */
#include "platform/syslogsender.h"

#include "platform/textcodec.h"

#include <boost/asio/ip/udp.hpp>
#include <boost/asio/io_context.hpp>

#include <ctime>
#include <stdexcept>
#include <unistd.h>

namespace platform {

namespace asio = boost::asio;
using asio::ip::udp;

struct SyslogSender::Impl {
  asio::io_context io;
  udp::socket socket{io};
  udp::endpoint target;
  std::string hostname;
};

SyslogSender::SyslogSender(const std::string& host, int port) : impl_(std::make_unique<Impl>()) {
  boost::system::error_code ec;
  udp::resolver resolver(impl_->io);
  const auto results = resolver.resolve(udp::v4(), host, std::to_string(port), ec);
  if (ec || results.empty())
    throw std::runtime_error("Syslog-Server " + host + " nicht gefunden: " + ec.message());
  impl_->target = *results.begin();
  impl_->socket.open(udp::v4(), ec);
  if (ec) throw std::runtime_error("Syslog-Socket: " + ec.message());
  char name[256] = {};
  // The array is zeroed and one byte is kept back, so the name stays terminated even when
  // gethostname truncates it.
  impl_->hostname = gethostname(name, sizeof name - 1) == 0 ? name : "localhost";
}

SyslogSender::~SyslogSender() = default;

void SyslogSender::send(int facility, int severity, const std::string& text) noexcept {
  try {
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char stamp[64];
    // The day is space-padded, so the 5th gives "Jan  5 09:03:07".
    std::snprintf(stamp, sizeof stamp, "%s %2d %02d:%02d:%02d", kMonths[tm.tm_mon], tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    // Priority is facility times 8 plus severity: facility 1 with severity 6 gives <14>.
    const std::string message = "<" + std::to_string(facility * 8 + severity) + ">" + stamp + " " +
                                impl_->hostname + " zirarivada: " + utf8ToCp1252(text);
    boost::system::error_code ec;
    // The error_code overload keeps send_to from throwing; the catch covers what formatting or
    // conversion throws.
    impl_->socket.send_to(asio::buffer(message), impl_->target, 0, ec);
  } catch (...) {
  }
}

} // namespace platform
