// Certificate status bits that a verification sets, and how they map to the
// network error that the connection reports.
#pragma once

#include <cstdint>

namespace engine {

using CertStatus = uint32_t;

enum : CertStatus {
  CERT_STATUS_COMMON_NAME_INVALID = 1u << 0,
  CERT_STATUS_DATE_INVALID = 1u << 1,
  CERT_STATUS_AUTHORITY_INVALID = 1u << 2,
  CERT_STATUS_NO_REVOCATION_MECHANISM = 1u << 4,
  CERT_STATUS_UNABLE_TO_CHECK_REVOCATION = 1u << 5,
  CERT_STATUS_REVOKED = 1u << 6,
  CERT_STATUS_INVALID = 1u << 7,
  CERT_STATUS_WEAK_SIGNATURE_ALGORITHM = 1u << 8,
  CERT_STATUS_ALL_ERRORS = 0xffffu,
};

inline bool IsCertStatusError(CertStatus status) { return (status & CERT_STATUS_ALL_ERRORS) != 0; }

// Minor errors are those a connection may live with: revocation could not be
// checked. Every other error bit makes the status major.
inline bool IsCertStatusMinorError(CertStatus status) {
  constexpr CertStatus kMinor = CERT_STATUS_NO_REVOCATION_MECHANISM | CERT_STATUS_UNABLE_TO_CHECK_REVOCATION;
  CertStatus errors = status & CERT_STATUS_ALL_ERRORS;
  return errors != 0 && (errors & ~kMinor) == 0;
}

// The most serious error among the bits; OK when none is set.
int MapCertStatusToNetError(CertStatus status);

}  // namespace engine
