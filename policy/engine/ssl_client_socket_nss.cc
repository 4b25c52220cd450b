/*
 * Runs a blocking TLS client connection over a socket that it owns from construction on. Connect
 * does the handshake, hands the peer's chain to the verifier, then judges the public-key pins, and
 * tears everything down if a step fails. Read and Write work only once that sequence has
 * completed. OpenSSL reaches the socket through a small BIO of its own, which leaves closing the
 * descriptor to Disconnect.
 */
#include "policy/engine/ssl_client_socket_nss.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include <vector>

#include "policy/engine/histograms.h"
#include "policy/engine/net_errors.h"
#include "policy/service_host.h"

namespace engine {
namespace {

bool IsIpLiteral(const std::string& host) {
  unsigned char buffer[16];
  // inet_pton takes no brackets, so "[::1]" is tried as "::1".
  std::string bare = host.size() > 2 && host.front() == '[' ? host.substr(1, host.size() - 2) : host;
  return inet_pton(AF_INET, bare.c_str(), buffer) == 1 || inet_pton(AF_INET6, bare.c_str(), buffer) == 1;
}

// A socket BIO that sends with MSG_NOSIGNAL: a server that drops the connection
// makes a write fail instead of raising SIGPIPE in the whole process.
int FdOf(BIO* bio) { return static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(bio))); }

// Retries only when a signal interrupts the call. With the retry flags cleared, any other error, a
// would-block result included, is final for OpenSSL, so the descriptor has to be a blocking one.
int BioWrite(BIO* bio, const char* data, int length) {
  BIO_clear_retry_flags(bio);
  ssize_t n;
  do {
    n = send(FdOf(bio), data, static_cast<size_t>(length), MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  return static_cast<int>(n);
}

int BioRead(BIO* bio, char* data, int length) {
  BIO_clear_retry_flags(bio);
  ssize_t n;
  do {
    n = recv(FdOf(bio), data, static_cast<size_t>(length), 0);
  } while (n < 0 && errno == EINTR);
  return static_cast<int>(n);
}

// The handshake flushes its BIO and fails unless that reports success; nothing is buffered here,
// so 1 is enough.
long BioCtrl(BIO*, int command, long, void*) { return command == BIO_CTRL_FLUSH ? 1 : 0; }

int BioCreate(BIO* bio) {
  // OpenSSL refuses to read or write through a BIO not marked as initialized.
  BIO_set_init(bio, 1);
  return 1;
}

const BIO_METHOD* NoSignalSocketMethod() {
  // Built once, on first use, and kept for the life of the process, since BIOs point to it.
  static BIO_METHOD* method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "socket without SIGPIPE");
    BIO_meth_set_write(m, BioWrite);
    BIO_meth_set_read(m, BioRead);
    BIO_meth_set_ctrl(m, BioCtrl);
    BIO_meth_set_create(m, BioCreate);
    return m;
  }();
  return method;
}

}  // namespace

SSLClientSocketNSS::SSLClientSocketNSS(int transport_fd, std::string host, SSLConfig config,
                                       SSLClientSocketContext context)
    : fd_(transport_fd), host_(std::move(host)), config_(config), context_(context) {}

SSLClientSocketNSS::~SSLClientSocketNSS() { Disconnect(); }

void SSLClientSocketNSS::Disconnect() {
  completed_handshake_ = false;
  // Also frees the BIO, which SSL_set_bio handed over. Clearing the pointers and the descriptor
  // makes a second call harmless, as when the destructor follows a failed Connect.
  if (ssl_) SSL_free(ssl_);
  if (ssl_ctx_) SSL_CTX_free(ssl_ctx_);
  ssl_ = nullptr;
  ssl_ctx_ = nullptr;
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

int SSLClientSocketNSS::Connect() {
  if (fd_ < 0 || context_.cert_verifier == nullptr) return ERR_SOCKET_NOT_CONNECTED;
  int result = DoHandshake();
  if (result == OK) result = CompleteCertVerification(DoVerifyCert());
  // A certificate or pin failure is fatal: no data flows over a refused channel.
  if (result != OK) Disconnect();
  return result;
}

// Early returns leave what was already created in the members, for Connect to release through
// Disconnect.
int SSLClientSocketNSS::DoHandshake() {
  ssl_ctx_ = SSL_CTX_new(TLS_client_method());
  if (ssl_ctx_ == nullptr) return ERR_SSL_PROTOCOL_ERROR;
  SSL_CTX_set_min_proto_version(ssl_ctx_, config_.version_min);
  SSL_CTX_set_max_proto_version(ssl_ctx_, config_.version_max);
  // The chain is judged by the engine's verifier after the handshake.
  SSL_CTX_set_verify(ssl_ctx_, SSL_VERIFY_NONE, nullptr);
  ssl_ = SSL_new(ssl_ctx_);
  if (ssl_ == nullptr) return ERR_SSL_PROTOCOL_ERROR;
  BIO* bio = BIO_new(NoSignalSocketMethod());
  if (bio == nullptr) return ERR_SSL_PROTOCOL_ERROR;
  BIO_set_data(bio, reinterpret_cast<void*>(static_cast<intptr_t>(fd_)));
  // Passing the same BIO for reading and writing takes over just one reference, so it must not be
  // freed here as well.
  SSL_set_bio(ssl_, bio, bio);
  std::string server_name = host_;
  // The server name extension takes neither a trailing dot nor an IP address: "example.com." is
  // sent as "example.com". `host_` itself stays as given for the verifier and the pin check.
  if (!server_name.empty() && server_name.back() == '.') server_name.pop_back();
  if (!IsIpLiteral(server_name)) SSL_set_tlsext_host_name(ssl_, server_name.c_str());
  if (SSL_connect(ssl_) != 1) return ERR_SSL_PROTOCOL_ERROR;
  return OK;
}

int SSLClientSocketNSS::DoVerifyCert() {
  // The certificates are borrowed from `ssl_`, which must outlive their use. A missing chain
  // reaches the verifier as an empty one.
  STACK_OF(X509)* peer_chain = SSL_get_peer_cert_chain(ssl_);
  std::vector<X509*> chain;
  for (int i = 0; peer_chain && i < sk_X509_num(peer_chain); ++i) chain.push_back(sk_X509_value(peer_chain, i));
  start_cert_verification_time_ = std::chrono::steady_clock::now();
  return context_.cert_verifier->Verify(chain, host_, &server_cert_verify_result_);
}

int SSLClientSocketNSS::CompleteCertVerification(int result) {
  if (start_cert_verification_time_) {
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                         *start_cert_verification_time_);
    // Successes and failures are timed under separate names, in 50 buckets from 1 ms to 10 s.
    RecordTimeHistogram(result == OK ? "Net.SSLCertVerificationTime" : "Net.SSLCertVerificationTimeError",
                        elapsed, std::chrono::milliseconds(1), std::chrono::seconds(10), 50);
  }

  bool sni_available = config_.version_max > SSL_PROTOCOL_VERSION_SSL3 || config_.version_fallback;
  // Service hosts have their pins judged even when their certificate is refused,
  // so that a mis-issued certificate for them shows as a pin failure.
  bool is_service_host = policy::IsServiceHost(host_);

  // For a host that is no service host, pins are judged after a success or a minor certificate
  // error; other errors are returned unchanged. A pin failure replaces an earlier certificate
  // error.
  if (context_.transport_security_state &&
      (result == OK || is_service_host ||
       (IsCertificateError(result) && IsCertStatusMinorError(server_cert_verify_result_.cert_status))) &&
      !context_.transport_security_state->CheckPublicKeyPins(
          host_, sni_available, server_cert_verify_result_.is_issued_by_known_root,
          server_cert_verify_result_.public_key_hashes, &pinning_failure_log_)) {
    result = SSL_PINNED_KEY_NOT_IN_CERT_CHAIN;
  }

  // Set on a failed result too; Connect then calls Disconnect, which clears it again.
  completed_handshake_ = true;
  return result;
}

int SSLClientSocketNSS::Write(std::string_view data) {
  if (!completed_handshake_) return ERR_SOCKET_NOT_CONNECTED;
  size_t written = 0;
  if (SSL_write_ex(ssl_, data.data(), data.size(), &written) != 1) return ERR_CONNECTION_CLOSED;
  return static_cast<int>(written);
}

int SSLClientSocketNSS::Read(char* buffer, int length) {
  if (!completed_handshake_) return ERR_SOCKET_NOT_CONNECTED;
  if (length <= 0) return ERR_INVALID_ARGUMENT;
  size_t read = 0;
  if (SSL_read_ex(ssl_, buffer, static_cast<size_t>(length), &read) != 1) {
    // SSL_read_ex fails with 0, the value SSL_get_error is given. Only a TLS close notice from the
    // peer reads as 0, the end of data; a connection that just drops is an error, so cut-off data
    // can be told from complete data.
    return SSL_get_error(ssl_, 0) == SSL_ERROR_ZERO_RETURN ? 0 : ERR_CONNECTION_CLOSED;
  }
  return static_cast<int>(read);
}

}  // namespace engine
