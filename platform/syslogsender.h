#pragma once
// Sends syslog messages (RFC 3164 layout) over UDP.
#include <memory>
#include <string>

namespace platform {

class SyslogSender {
public:
  // Resolves the host; throws std::runtime_error when it cannot.
  SyslogSender(const std::string& host, int port);
  ~SyslogSender();
  SyslogSender(const SyslogSender&) = delete;
  SyslogSender& operator=(const SyslogSender&) = delete;

  // Failures are ignored: a lost log line must not disturb the caller.
  void send(int facility, int severity, const std::string& text) noexcept;

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

} // namespace platform
