// The engine's TLS client socket. Its handshake runs over OpenSSL with OpenSSL's
// own certificate checks off: the engine's certificate verifier judges the chain,
// then one step decides the handshake's result (pins included).
#pragma once

#include <openssl/ssl.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "policy/engine/cert_verifier.h"
#include "policy/engine/transport_security_state.h"

namespace engine {

enum : uint16_t {
  SSL_PROTOCOL_VERSION_SSL3 = 0x0300,
  SSL_PROTOCOL_VERSION_TLS1 = 0x0301,
  SSL_PROTOCOL_VERSION_TLS1_1 = 0x0302,
  SSL_PROTOCOL_VERSION_TLS1_2 = 0x0303,
  SSL_PROTOCOL_VERSION_TLS1_3 = 0x0304,
};

struct SSLConfig {
  uint16_t version_min = SSL_PROTOCOL_VERSION_TLS1_2;
  uint16_t version_max = SSL_PROTOCOL_VERSION_TLS1_3;
  // This connection retries with a lower version after a failed handshake.
  bool version_fallback = false;
};

struct SSLClientSocketContext {
  CertVerifier* cert_verifier = nullptr;                       // required
  TransportSecurityState* transport_security_state = nullptr;  // optional
};

class SSLClientSocketNSS {
 public:
  // Takes over `transport_fd`, a connected stream socket to the server for
  // `host`, the name its certificate must carry.
  SSLClientSocketNSS(int transport_fd, std::string host, SSLConfig config, SSLClientSocketContext context);
  ~SSLClientSocketNSS();
  SSLClientSocketNSS(const SSLClientSocketNSS&) = delete;
  SSLClientSocketNSS& operator=(const SSLClientSocketNSS&) = delete;

  // Runs the handshake and the certificate checks; OK or a network error. After
  // an error the socket is closed.
  int Connect();
  bool IsConnected() const { return completed_handshake_; }
  // Bytes written or read, or a network error.
  int Write(std::string_view data);
  int Read(char* buffer, int length);

  const CertVerifyResult& server_cert_verify_result() const { return server_cert_verify_result_; }
  const std::string& pinning_failure_log() const { return pinning_failure_log_; }

 private:
  int DoHandshake();
  int DoVerifyCert();
  int CompleteCertVerification(int result);
  void Disconnect();

  int fd_;
  std::string host_;
  SSLConfig config_;
  SSLClientSocketContext context_;
  SSL_CTX* ssl_ctx_ = nullptr;
  SSL* ssl_ = nullptr;
  bool completed_handshake_ = false;
  std::optional<std::chrono::steady_clock::time_point> start_cert_verification_time_;
  CertVerifyResult server_cert_verify_result_;
  std::string pinning_failure_log_;
};

}  // namespace engine
