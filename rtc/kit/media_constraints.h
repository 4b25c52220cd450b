// The kit's peer-connection media constraints: mandatory and optional
// name/value pairs, and the lookup of a boolean one.
#pragma once

#include <string>
#include <vector>

namespace webrtc {

struct MediaConstraint {
  std::string key;
  std::string value;
};

struct MediaConstraints {
  std::vector<MediaConstraint> mandatory;
  std::vector<MediaConstraint> optional;
};

// The first mandatory constraint of the name, else the first optional one;
// true when it was found and its value reads as a boolean ("true" or "false").
bool FindConstraint(const MediaConstraints* constraints, const std::string& key, bool* value);

}  // namespace webrtc
