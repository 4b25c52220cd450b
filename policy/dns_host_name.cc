#include "policy/dns_host_name.h"

namespace policy {
namespace {

// The DNS wire form holds at most 255 bytes: a length byte per label, the
// labels, and the root's zero byte; that leaves 253 for the dotted name.
constexpr size_t kMaxHostLength = 253;
constexpr size_t kMaxLabelLength = 63;

}  // namespace

bool IsDnsHostName(std::string_view host) {
  if (!host.empty() && host.back() == '.') host.remove_suffix(1);
  if (host.empty() || host.size() > kMaxHostLength) return false;
  size_t label_start = 0;
  while (true) {
    size_t dot = host.find('.', label_start);
    size_t label_end = dot == std::string_view::npos ? host.size() : dot;
    size_t length = label_end - label_start;
    if (length == 0 || length > kMaxLabelLength) return false;
    if (dot == std::string_view::npos) return true;
    label_start = dot + 1;
  }
}

}  // namespace policy
