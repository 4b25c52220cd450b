#include "rtc/kit/media_constraints.h"

namespace webrtc {

namespace {

const MediaConstraint* FindFirst(const std::vector<MediaConstraint>& list, const std::string& key) {
  for (const MediaConstraint& constraint : list)
    if (constraint.key == key) return &constraint;
  return nullptr;
}

}  // namespace

bool FindConstraint(const MediaConstraints* constraints, const std::string& key, bool* value) {
  if (!constraints) return false;
  const MediaConstraint* found = FindFirst(constraints->mandatory, key);
  if (!found) found = FindFirst(constraints->optional, key);
  if (!found) return false;
  if (found->value == "true") {
    *value = true;
    return true;
  }
  if (found->value == "false") {
    *value = false;
    return true;
  }
  return false;
}

}  // namespace webrtc
