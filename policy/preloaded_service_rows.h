// The service's two rows of the preloaded strict-transport table: the service
// domain with every host below it, and the service API host on its own. Both
// require HTTPS. Static pins are off in this runtime, so the pin lists travel in
// the table but are never loaded.
#pragma once

#include <cstdint>

#include "policy/service_domains.h"

namespace policy {

// One above the largest domain id of the engine's own rows.
inline constexpr int32_t kServiceDomainId = 253;

// SHA-1 digests of the subjectPublicKeyInfo of the service's keys.
inline constexpr char kServicePrimaryPin[] =
    "\x3e\x91\x0c\x5a\x27\xd4\x6b\x81\xf0\x12\x9c\x44\xa7\x5e\x03\xb8\x6d\x21\xe9\x7f";
inline constexpr char kServiceBackupPin[] =
    "\xa2\x17\x68\xdc\x0b\x93\x4f\xe5\x31\x8a\x76\xc0\x2d\x59\xfb\x14\x8e\x63\xb7\x05";
inline constexpr char kServiceApiPrimaryPin[] =
    "\x5c\xe8\x20\x9b\x71\x0f\xd3\x46\xaa\x37\x82\xec\x19\x64\xbd\x50\xf7\x2b\x98\x0e";
inline constexpr char kServiceApiBackupPin[] =
    "\x07\xbf\x4a\x93\xe6\x2c\x58\x11\xcd\x70\x3f\xa4\x8b\xd2\x65\x1e\x99\x46\x0a\xf3";

inline constexpr const char* kServicePins[] = {kServicePrimaryPin, kServiceBackupPin, nullptr};
inline constexpr const char* kServiceApiPins[] = {kServiceApiPrimaryPin, kServiceApiBackupPin, nullptr};
inline constexpr const char* kServiceNoPins[] = {nullptr};

}  // namespace policy

// Appended to the engine's table. The name length counts the literal's final zero.
#define VORLAN_PRELOADED_SERVICE_ROWS                                                              \
  {sizeof(VORLAN_SERVICE_DOMAIN_DNS_NAME), true, VORLAN_SERVICE_DOMAIN_DNS_NAME, true,            \
   ::policy::kServicePins, ::policy::kServiceNoPins, ::policy::kServiceDomainId},                  \
  {                                                                                                \
    sizeof(VORLAN_SERVICE_API_HOST_DNS_NAME), false, VORLAN_SERVICE_API_HOST_DNS_NAME, true,       \
        ::policy::kServiceApiPins, ::policy::kServiceNoPins, ::policy::kServiceDomainId            \
  }
