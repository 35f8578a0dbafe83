/*
 * Builds the server-side TLS context for the HTTPS listener. It limits protocol versions, suites
 * and key-exchange groups, then loads the PEM certificate chain and private key and checks that
 * they belong together. Every failure throws std::runtime_error with a German message, so start()
 * reports it before any connection is accepted.
 */
#include "platform/httptls.h"

#include <openssl/ssl.h>

#include <stdexcept>

namespace platform {
namespace asio = boost::asio;
namespace {

// Forward secrecy and authenticated encryption only: no RSA key exchange, no
// CBC, no SHA-1 MAC. ECDSA first, for certificates with an EC key.
constexpr const char* kTls12Suites = "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES256-GCM-SHA384:"
                                     "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-AES128-GCM-SHA256:"
                                     "ECDHE-RSA-AES256-GCM-SHA384:ECDHE-RSA-CHACHA20-POLY1305";
// TLS 1.3 suites are set by a separate OpenSSL call from the TLS 1.2 list, so each list names only
// its own protocol's suites.
constexpr const char* kTls13Suites =
    "TLS_AES_128_GCM_SHA256:TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256";
// The key-exchange groups, used by ECDHE in TLS 1.2 and by every TLS 1.3 handshake.
constexpr const char* kGroups = "X25519:P-256:P-384";

} // namespace

asio::ssl::context makeServerTlsContext(const std::string& certificateFile,
                                        const std::string& privateKeyFile) {
  asio::ssl::context context(asio::ssl::context::tls_server);
  SSL_CTX* native = context.native_handle();
  // These Asio flags and the minimum version below both shut out everything before TLS 1.2, and
  // TLS compression stays off.
  context.set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                      asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                      asio::ssl::context::no_tlsv1_1 | asio::ssl::context::no_compression);
  // With server preference, the order in kTls12Suites picks the suite, not the client's order.
  // Renegotiation is refused.
  SSL_CTX_set_options(native, SSL_OP_CIPHER_SERVER_PREFERENCE | SSL_OP_NO_RENEGOTIATION);
  SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION);
  // Each call returns 1 on success. Any other result stops start() with an exception instead of
  // running with the library's default suites or groups.
  if (SSL_CTX_set_cipher_list(native, kTls12Suites) != 1 ||
      SSL_CTX_set_ciphersuites(native, kTls13Suites) != 1 ||
      SSL_CTX_set1_groups_list(native, kGroups) != 1)
    throw std::runtime_error("Die TLS-Verfahren konnten nicht eingestellt werden.");
  // Clients are not asked for a certificate of their own.
  context.set_verify_mode(asio::ssl::verify_none);

  boost::system::error_code ec;
  // The error-code overloads keep Asio's exception from escaping, so each failure message can name
  // its file. The chain file holds the server certificate first, then any intermediates.
  context.use_certificate_chain_file(certificateFile, ec);
  if (ec)
    throw std::runtime_error("Zertifikat " + certificateFile +
                             " konnte nicht geladen werden: " + ec.message());
  context.use_private_key_file(privateKeyFile, asio::ssl::context::pem, ec);
  if (ec)
    throw std::runtime_error("Schlüssel " + privateKeyFile +
                             " konnte nicht geladen werden: " + ec.message());
  // Fails when the key does not match the public key of the certificate loaded above.
  if (SSL_CTX_check_private_key(native) != 1)
    throw std::runtime_error("Zertifikat und Schlüssel passen nicht zusammen.");
  return context;
}

} // namespace platform
