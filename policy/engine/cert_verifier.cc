/*
 * Checks a server's chain with OpenSSL and turns the outcome into status bits, public-key hashes
 * and one network error. A callback records problems as bits and lets the verification go on, so
 * the bits gathered during the call carry the result. The hostname is checked apart from the chain
 * and adds its own bit. Hashes and the known-root answer come from the chain that OpenSSL built,
 * not from the one the server sent. The constructor fills the store of roots, and Verify sets up a
 * context of its own per call.
 */
#include "policy/engine/cert_verifier.h"

#include <openssl/evp.h>
#include <openssl/x509v3.h>

#include <string>

#include "policy/engine/net_errors.h"

namespace engine {
namespace {

// A code without a case of its own becomes CERT_STATUS_INVALID, which is not among the minor bits,
// so an unfamiliar error still makes the status major.
CertStatus StatusForVerifyError(int error) {
  switch (error) {
    case X509_V_OK:
      return 0;
    case X509_V_ERR_CERT_NOT_YET_VALID:
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD:
    case X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD:
      return CERT_STATUS_DATE_INVALID;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_CERT_UNTRUSTED:
    case X509_V_ERR_CERT_REJECTED:
    case X509_V_ERR_INVALID_CA:
    case X509_V_ERR_PATH_LENGTH_EXCEEDED:
    case X509_V_ERR_CERT_CHAIN_TOO_LONG:
      return CERT_STATUS_AUTHORITY_INVALID;
    case X509_V_ERR_CERT_REVOKED:
      return CERT_STATUS_REVOKED;
    case X509_V_ERR_EE_KEY_TOO_SMALL:
    case X509_V_ERR_CA_KEY_TOO_SMALL:
    case X509_V_ERR_CA_MD_TOO_WEAK:
      return CERT_STATUS_WEAK_SIGNATURE_ALGORITHM;
    default:
      return CERT_STATUS_INVALID;
  }
}

// Keeps verifying after an error so that the whole chain is built and every
// problem is known; the collected bits decide the result, not OpenSSL's verdict.
int CollectErrors(int ok, X509_STORE_CTX* ctx) {
  // OpenSSL also calls back with ok == 1 for certificates that pass; those must add no bit.
  if (!ok) {
    auto* status = static_cast<CertStatus*>(X509_STORE_CTX_get_app_data(ctx));
    *status |= StatusForVerifyError(X509_STORE_CTX_get_error(ctx));
  }
  return 1;
}

// Returns the raw digest bytes, not hex: 20 for SHA-1, 32 for SHA-256. Empty if hashing fails.
std::string Digest(const EVP_MD* md, const unsigned char* data, int length) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int out_length = 0;
  if (EVP_Digest(data, static_cast<size_t>(length), out, &out_length, md, nullptr) != 1) return {};
  return std::string(reinterpret_cast<char*>(out), out_length);
}

// Hashes the DER form of the whole SubjectPublicKeyInfo, algorithm included, so a renewed
// certificate that keeps its key keeps its hashes.
void AppendPublicKeyHashes(X509* cert, HashValueVector* hashes) {
  unsigned char* spki = nullptr;
  // With a null pointer passed in, i2d allocates the buffer itself; it has to be released with
  // OPENSSL_free.
  int length = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(cert), &spki);
  if (length <= 0) return;
  hashes->push_back({HashAlgorithm::kSha1, Digest(EVP_sha1(), spki, length)});
  hashes->push_back({HashAlgorithm::kSha256, Digest(EVP_sha256(), spki, length)});
  OPENSSL_free(spki);
}

bool NameMatches(X509* leaf, std::string_view hostname) {
  std::string host(hostname);
  if (!host.empty() && host.back() == '.') host.pop_back();
  // "[::1]" becomes "::1" and is compared as an address only, never as a DNS name.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    return X509_check_ip_asc(leaf, host.substr(1, host.size() - 2).c_str(), 0) == 1;
  }
  // For a host that is no IP address this returns a value other than 1, and the DNS name check
  // decides.
  if (X509_check_ip_asc(leaf, host.c_str(), 0) == 1) return true;
  return X509_check_host(leaf, host.data(), host.size(), X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS, nullptr) == 1;
}

}  // namespace

// Both sets go into one store, so path building treats them alike; the separate vectors are what
// lets IsKnownRoot tell them apart.
X509CertVerifier::X509CertVerifier(std::vector<X509Ptr> known_roots, std::vector<X509Ptr> additional_trust_anchors)
    : known_roots_(std::move(known_roots)),
      additional_trust_anchors_(std::move(additional_trust_anchors)),
      store_(X509_STORE_new()) {
  for (const auto& root : known_roots_) X509_STORE_add_cert(store_, root.get());
  for (const auto& root : additional_trust_anchors_) X509_STORE_add_cert(store_, root.get());
}

X509CertVerifier::~X509CertVerifier() { X509_STORE_free(store_); }

// X509_cmp compares contents, not pointers, so another copy of a known root is recognised.
bool X509CertVerifier::IsKnownRoot(X509* cert) const {
  for (const auto& root : known_roots_) {
    if (X509_cmp(root.get(), cert) == 0) return true;
  }
  return false;
}

int X509CertVerifier::Verify(const std::vector<X509*>& chain, std::string_view hostname,
                             CertVerifyResult* result) {
  *result = CertVerifyResult();
  if (chain.empty() || chain.front() == nullptr) {
    result->cert_status = CERT_STATUS_INVALID;
    return ERR_CERT_INVALID;
  }
  STACK_OF(X509)* untrusted = sk_X509_new_null();
  X509_STORE_CTX* ctx = X509_STORE_CTX_new();
  if (untrusted == nullptr || ctx == nullptr) {
    sk_X509_free(untrusted);
    X509_STORE_CTX_free(ctx);
    result->cert_status = CERT_STATUS_INVALID;
    return ERR_CERT_INVALID;
  }
  // The leaf is passed on its own. The rest only help to build a path; being sent by the server
  // makes none of them trusted.
  for (size_t i = 1; i < chain.size(); ++i) sk_X509_push(untrusted, chain[i]);

  CertStatus status = 0;
  if (X509_STORE_CTX_init(ctx, store_, chain.front(), untrusted) == 1) {
    X509_STORE_CTX_set_app_data(ctx, &status);
    X509_STORE_CTX_set_verify_cb(ctx, CollectErrors);
    X509_VERIFY_PARAM_set_purpose(X509_STORE_CTX_get0_param(ctx), X509_PURPOSE_SSL_SERVER);
    if (X509_verify_cert(ctx) != 1) status |= CERT_STATUS_INVALID;
    // The context owns this chain, so it must be read before X509_STORE_CTX_free.
    STACK_OF(X509)* built = X509_STORE_CTX_get0_chain(ctx);
    int length = built ? sk_X509_num(built) : 0;
    for (int i = 0; i < length; ++i) AppendPublicKeyHashes(sk_X509_value(built, i), &result->public_key_hashes);
    // Only without an authority error is the last certificate taken for a trust anchor.
    if (!(status & CERT_STATUS_AUTHORITY_INVALID) && length > 0) {
      result->is_issued_by_known_root = IsKnownRoot(sk_X509_value(built, length - 1));
    }
  } else {
    status |= CERT_STATUS_INVALID;
  }
  // Runs even when the chain failed, so that an expired certificate for another host reports both
  // bits: 2 | 1 = 3.
  if (!NameMatches(chain.front(), hostname)) status |= CERT_STATUS_COMMON_NAME_INVALID;

  X509_STORE_CTX_free(ctx);
  sk_X509_free(untrusted);
  result->cert_status = status;
  return MapCertStatusToNetError(status);
}

}  // namespace engine
