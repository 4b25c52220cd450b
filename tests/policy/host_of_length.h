// Hosts of an exact length for the name-length limits of DNS and of files.
#pragma once

#include <algorithm>
#include <string>

// A host below `domain` of exactly `length` bytes, in labels of 63.
inline std::string HostOfLength(const std::string& domain, size_t length) {
  std::string host = domain;
  while (host.size() < length) {
    size_t label = std::min<size_t>(63, length - host.size() - 1);
    host = std::string(label, 'a') + "." + host;
  }
  return host;
}
