#include "host/mdlLogFile.h"

#include <boost/asio/ip/udp.hpp>
#include <boost/asio/io_context.hpp>

#include <gtest/gtest.h>

namespace {

namespace asio = boost::asio;
using asio::ip::udp;

TEST(SyslogSink, SendsTheLineWithFacilityAndSeverity) {
  asio::io_context io;
  udp::socket receiver(io, udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  TLogFile log;
  ASSERT_TRUE(log.SysLogSrvOpen({"127.0.0.1", receiver.local_endpoint().port(), "LocalUse0", logDEBUG}));
  log.Add(logERROR, "Fehler bei Test:\r\nzweite Zeile");

  char buffer[1024];
  udp::endpoint from;
  const std::size_t n = receiver.receive_from(asio::buffer(buffer), from);
  const std::string message(buffer, n);
  EXPECT_TRUE(message.starts_with("<131>")) << message; // 16 * 8 + 3
  EXPECT_NE(message.find("Fehler bei Test:<CR><LF>zweite Zeile"), std::string::npos) << message;
  EXPECT_TRUE(log.SysLogSrvClose());
}

} // namespace
