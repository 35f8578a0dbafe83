#pragma once
// The TLS side of the HTTPS listener: TLS 1.2 with ECDHE key exchange and
// AEAD suites (AES-GCM, ChaCha20-Poly1305) only, and TLS 1.3.
#include <boost/asio/ssl/context.hpp>

#include <string>

namespace platform {

// Throws std::runtime_error (message in German) when the certificate or the
// key cannot be loaded or do not belong together.
boost::asio::ssl::context makeServerTlsContext(const std::string& certificateFile,
                                               const std::string& privateKeyFile);

} // namespace platform
