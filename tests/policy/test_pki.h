// Certificates and a TLS server made at test time with OpenSSL, for tests that
// run real handshakes over 127.0.0.1.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "policy/engine/cert_verifier.h"

namespace test_pki {

struct KeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using engine::X509Ptr;

// Each call makes a fresh P-256 key, so certificates share a Sha256Pin only when they are made
// with the same key.
inline KeyPtr NewKey() { return KeyPtr(EVP_EC_gen("P-256")); }

// Validity is counted in days from the moment MakeCert runs: the defaults reach from yesterday to
// 30 days ahead, and a negative not_after_days gives a certificate that has already expired.
struct CertSpec {
  std::string common_name;
  std::vector<std::string> dns_names;
  long not_before_days = -1;
  long not_after_days = 30;
  bool is_ca = false;
};

// `value` uses OpenSSL's configuration syntax. Some values are computed from the certificates, as
// "hash" is from the public key, so `cert` must have its key before the call. X509_add_ext stores
// a copy, which is why `ext` is freed here.
inline void AddExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// Signed by `issuer`/`issuer_key`, or by its own key when `issuer` is null.
inline X509Ptr MakeCert(const CertSpec& spec, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuer_key) {
  static long serial = 1;
  X509Ptr cert(X509_new());
  // The field counts from zero: 2 stands for X.509 version 3, the version that has extensions.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial++);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), spec.not_before_days * 86400);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), spec.not_after_days * 86400);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(spec.common_name.c_str()), -1, -1, 0);
  // Without an issuer the certificate names itself, so its subject has to be filled in before this
  // copy.
  X509* signer = issuer ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
  if (spec.is_ca) {
    AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
    AddExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
  }
  AddExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
  if (!spec.dns_names.empty()) {
    // Joined as OpenSSL reads a list: a.test and b.test give "DNS:a.test,DNS:b.test".
    std::string sans;
    for (const std::string& dns : spec.dns_names) sans += (sans.empty() ? "DNS:" : ",DNS:") + dns;
    AddExtension(cert.get(), signer, NID_subject_alt_name, sans);
  }
  // Signing comes last because the signature covers the fields and extensions set above; changing
  // one afterwards would invalidate it.
  X509_sign(cert.get(), issuer_key ? issuer_key : key, EVP_sha256());
  return cert;
}

inline void WritePem(const std::filesystem::path& path, X509* cert) {
  FILE* f = std::fopen(path.c_str(), "w");
  PEM_write_X509(f, cert);
  std::fclose(f);
}

inline X509Ptr ReadPem(const std::filesystem::path& path) {
  FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) return nullptr;
  X509Ptr cert(PEM_read_X509(f, nullptr, nullptr, nullptr));
  std::fclose(f);
  return cert;
}

// SHA-256 of a key's subjectPublicKeyInfo, as a pin names it.
inline engine::HashValue Sha256Pin(EVP_PKEY* key) {
  unsigned char* spki = nullptr;
  // Given a null output pointer, OpenSSL allocates the buffer, hence the OPENSSL_free below. The
  // pin holds the 32 raw digest bytes, not hex or base64.
  int length = i2d_PUBKEY(key, &spki);
  unsigned char digest[32];
  EVP_Digest(spki, static_cast<size_t>(length), digest, nullptr, EVP_sha256(), nullptr);
  OPENSSL_free(spki);
  return {engine::HashAlgorithm::kSha256, std::string(reinterpret_cast<char*>(digest), sizeof(digest))};
}

// Serves one TLS connection on 127.0.0.1 with the given chain, echoing what it
// reads until the client goes away, or hanging up right after the handshake.
class OneShotTlsServer {
 public:
  enum class Mode { kEcho, kHangUp };

  // `chain` needs at least the server's own certificate, which comes first; the others are sent
  // along with it. The context takes its own references, so the caller may release its
  // certificates and key once this returns.
  OneShotTlsServer(std::vector<X509*> chain, EVP_PKEY* key, Mode mode = Mode::kEcho) : mode_(mode) {
    // Writes to a peer that has gone must fail, not end the test program.
    signal(SIGPIPE, SIG_IGN);
    listen_fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in `addr` is still 0, so the kernel picks a free one, and getsockname reads it back
    // for port_.
    bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    listen(listen_fd_, 1);
    socklen_t length = sizeof(addr);
    getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &length);
    port_ = ntohs(addr.sin_port);

    ctx_ = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(ctx_, chain.front());
    for (size_t i = 1; i < chain.size(); ++i) SSL_CTX_add1_chain_cert(ctx_, chain[i]);
    SSL_CTX_use_PrivateKey(ctx_, key);
    // Started last, since Serve uses the socket and the context. The socket already listens, so
    // Connect works even before Serve reaches accept.
    thread_ = std::thread([this] { Serve(); });
  }

  ~OneShotTlsServer() {
    // The thread uses both the socket and the context, so it has to end before they are released.
    // If no client ever connects, this waits for the 10 second poll in Serve to run out.
    thread_.join();
    close(listen_fd_);
    SSL_CTX_free(ctx_);
  }

  int port() const { return port_; }

  // A TCP connection to the server, for the client socket to take over.
  int Connect() const {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    timeval timeout{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port_));
    connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    return fd;
  }

 private:
  void Serve() {
    pollfd p{listen_fd_, POLLIN, 0};
    if (poll(&p, 1, 10000) != 1) return;
    int fd = accept(listen_fd_, nullptr, nullptr);
    if (fd < 0) return;
    timeval timeout{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    SSL* ssl = SSL_new(ctx_);
    SSL_set_fd(ssl, fd);
    // Hanging up means writing nothing after the handshake, session tickets included.
    if (mode_ == Mode::kHangUp) SSL_set_num_tickets(ssl, 0);
    if (SSL_accept(ssl) == 1 && mode_ == Mode::kEcho) {
      char buffer[256];
      size_t n = 0;
      // Ends when the client closes, on an error, or after 10 seconds of silence. Longer input
      // comes back in pieces of at most 256 bytes.
      while (SSL_read_ex(ssl, buffer, sizeof(buffer), &n) == 1) {
        size_t written = 0;
        SSL_write_ex(ssl, buffer, n, &written);
      }
    }
    // No SSL_shutdown runs, so the client sees the TCP stream end without a TLS close_notify.
    // SSL_free leaves a descriptor given by SSL_set_fd open, so it is closed separately.
    SSL_free(ssl);
    close(fd);
  }

  Mode mode_;
  int listen_fd_ = -1;
  int port_ = 0;
  SSL_CTX* ctx_ = nullptr;
  std::thread thread_;
};

}  // namespace test_pki
