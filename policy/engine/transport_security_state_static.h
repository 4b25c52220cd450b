// The preloaded strict-transport tables, in the format their lookup reads.
#pragma once

#include <cstddef>
#include <cstdint>

namespace engine {

struct PreloadedStsRow {
  uint8_t length;  // of dns_name, including its final zero byte
  bool include_subdomains;
  char dns_name[38];  // DNS wire form: each label behind its length byte
  bool https_required;
  const char* const* pins_good;  // null-terminated list of 20-byte SHA-1 SPKI digests
  const char* const* pins_bad;   // the same form
  int32_t domain_id;             // recorded in "Net.PublicKeyPinFailureDomain"
};

// Consulted for every host.
extern const PreloadedStsRow kPreloadedSts[];
extern const size_t kNumPreloadedSts;
// Consulted too when the connection can use server name indication.
extern const PreloadedStsRow kPreloadedSniSts[];
extern const size_t kNumPreloadedSniSts;

// "Net.PublicKeyPinFailureDomain" is an enumeration bounded one above the largest
// domain id of the tables.
extern const int kPreloadedDomainIdBoundary;

}  // namespace engine
