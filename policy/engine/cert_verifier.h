// Verification of a server's certificate chain: the certificate status bits it
// earns, the network error they map to, whether it ends in a known root and the
// public-key hashes of the chain as built.
#pragma once

#include <openssl/x509.h>

#include <memory>
#include <string_view>
#include <vector>

#include "policy/engine/cert_status.h"
#include "policy/engine/hash_value.h"

namespace engine {

struct X509Deleter {
  void operator()(X509* cert) const { X509_free(cert); }
};
using X509Ptr = std::unique_ptr<X509, X509Deleter>;

struct CertVerifyResult {
  CertStatus cert_status = 0;
  // The chain ends in one of the roots that ship with the system, as opposed to a
  // trust anchor that the user or the application added.
  bool is_issued_by_known_root = false;
  // SHA-1 and SHA-256 of every key in the chain as built, leaf first.
  HashValueVector public_key_hashes;
};

class CertVerifier {
 public:
  virtual ~CertVerifier() = default;
  // `chain` is what the server sent, leaf first. Returns OK or the certificate
  // error that the status bits in `result` map to; `result` is filled either way.
  virtual int Verify(const std::vector<X509*>& chain, std::string_view hostname, CertVerifyResult* result) = 0;
};

// Verifies against two sets of roots: the known roots and the additional trust
// anchors. Both are trusted; only the first counts as a known root.
class X509CertVerifier final : public CertVerifier {
 public:
  X509CertVerifier(std::vector<X509Ptr> known_roots, std::vector<X509Ptr> additional_trust_anchors);
  ~X509CertVerifier() override;

  int Verify(const std::vector<X509*>& chain, std::string_view hostname, CertVerifyResult* result) override;

 private:
  bool IsKnownRoot(X509* cert) const;

  std::vector<X509Ptr> known_roots_;
  std::vector<X509Ptr> additional_trust_anchors_;
  X509_STORE* store_;
};

}  // namespace engine
