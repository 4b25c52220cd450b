// Digests of a certificate's subjectPublicKeyInfo, the values public-key pins name.
#pragma once

#include <string>
#include <vector>

namespace engine {

enum class HashAlgorithm { kSha1, kSha256 };

struct HashValue {
  HashAlgorithm algorithm;
  std::string digest;  // 20 bytes for SHA-1, 32 for SHA-256

  bool operator==(const HashValue& other) const {
    return algorithm == other.algorithm && digest == other.digest;
  }
};

using HashValueVector = std::vector<HashValue>;

}  // namespace engine
