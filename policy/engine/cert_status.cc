/*
 * Reduces a set of certificate status bits to one net error through an ordered table, with a
 * fallback for bits it lacks.
 */
#include "policy/engine/cert_status.h"

#include "policy/engine/net_errors.h"

namespace engine {

int MapCertStatusToNetError(CertStatus status) {
  // Most serious first: a revoked or broken certificate outranks a name or date problem.
  struct Entry {
    CertStatus bit;
    int error;
  };
  static constexpr Entry kOrder[] = {
      {CERT_STATUS_REVOKED, ERR_CERT_REVOKED},
      {CERT_STATUS_INVALID, ERR_CERT_INVALID},
      {CERT_STATUS_AUTHORITY_INVALID, ERR_CERT_AUTHORITY_INVALID},
      {CERT_STATUS_COMMON_NAME_INVALID, ERR_CERT_COMMON_NAME_INVALID},
      {CERT_STATUS_WEAK_SIGNATURE_ALGORITHM, ERR_CERT_WEAK_SIGNATURE_ALGORITHM},
      {CERT_STATUS_DATE_INVALID, ERR_CERT_DATE_INVALID},
      {CERT_STATUS_UNABLE_TO_CHECK_REVOCATION, ERR_CERT_UNABLE_TO_CHECK_REVOCATION},
      {CERT_STATUS_NO_REVOCATION_MECHANISM, ERR_CERT_NO_REVOCATION_MECHANISM},
  };
  for (const Entry& e : kOrder) {
    // The first match returns, so revoked and date-invalid together give ERR_CERT_REVOKED.
    if (status & e.bit) return e.error;
  }
  // An error bit without a row still yields an error; OK needs a status that IsCertStatusError
  // rejects.
  return IsCertStatusError(status) ? ERR_CERT_CONTAINS_ERRORS : OK;
}

}  // namespace engine
