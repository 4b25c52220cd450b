// The engine's network error codes: 0 for success, negative for failures.
#pragma once

namespace engine {

enum NetError : int {
  OK = 0,
  ERR_INVALID_ARGUMENT = -4,
  ERR_CONNECTION_CLOSED = -100,
  ERR_SSL_PROTOCOL_ERROR = -107,
  ERR_SOCKET_NOT_CONNECTED = -112,
  SSL_PINNED_KEY_NOT_IN_CERT_CHAIN = -150,

  // Certificate errors occupy -200 to -299.
  ERR_CERT_COMMON_NAME_INVALID = -200,
  ERR_CERT_DATE_INVALID = -201,
  ERR_CERT_AUTHORITY_INVALID = -202,
  ERR_CERT_CONTAINS_ERRORS = -203,
  ERR_CERT_NO_REVOCATION_MECHANISM = -204,
  ERR_CERT_UNABLE_TO_CHECK_REVOCATION = -205,
  ERR_CERT_REVOKED = -206,
  ERR_CERT_INVALID = -207,
  ERR_CERT_WEAK_SIGNATURE_ALGORITHM = -208,
};

inline bool IsCertificateError(int error) { return error <= -200 && error > -300; }

}  // namespace engine
