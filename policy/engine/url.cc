#include "policy/engine/url.h"

#include <array>
#include <vector>

namespace engine {
namespace {

// A host name fits the DNS: longer input is refused rather than carried around.
constexpr size_t kMaxHostLength = 255;

struct HierarchicalScheme {
  std::string_view name;
  int default_port;
};
constexpr std::array<HierarchicalScheme, 7> kHierarchicalSchemes = {{
    {"http", 80},
    {"https", 443},
    {"ws", 80},
    {"wss", 443},
    {"ftp", 21},
    {"file", -1},
    {"app", -1},  // the runtime's own scheme for pages inside the application package
}};

bool IsHierarchical(std::string_view scheme) {
  for (const auto& s : kHierarchicalSchemes) {
    if (s.name == scheme) return true;
  }
  return false;
}

bool IsAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }
char ToLowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

int HexValue(char c) {
  if (IsAsciiDigit(c)) return c - '0';
  c = ToLowerAscii(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool IsControlOrSpace(unsigned char c) { return c <= 0x20 || c == 0x7f; }

// Bytes that never appear raw in a canonical path, query, fragment or userinfo.
void AppendEscaped(std::string_view in, std::string* out) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (unsigned char c : in) {
    if (IsControlOrSpace(c) || c >= 0x80 || c == '"' || c == '<' || c == '>') {
      out->push_back('%');
      out->push_back(kHex[c >> 4]);
      out->push_back(kHex[c & 15]);
    } else {
      out->push_back(static_cast<char>(c));
    }
  }
}

// Percent-decodes and lower-cases a host; refuses every byte that a host name or
// an IPv6 literal cannot hold, so that no host smuggles a path, port or user.
bool CanonicalizeHost(std::string_view in, std::string* out) {
  out->clear();
  if (!in.empty() && in.front() == '[') {
    if (in.size() < 3 || in.back() != ']') return false;
    for (char c : in.substr(1, in.size() - 2)) {
      char l = ToLowerAscii(c);
      if (!(IsAsciiDigit(l) || (l >= 'a' && l <= 'f') || l == ':' || l == '.')) return false;
      out->push_back(l);
    }
    *out = "[" + *out + "]";
    return true;
  }
  for (size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    if (c == '%') {
      if (i + 2 >= in.size()) return false;
      int hi = HexValue(in[i + 1]);
      int lo = HexValue(in[i + 2]);
      if (hi < 0 || lo < 0) return false;
      c = static_cast<char>(hi * 16 + lo);
      i += 2;
    }
    c = ToLowerAscii(c);
    if (!(IsAsciiAlpha(c) || IsAsciiDigit(c) || c == '-' || c == '.' || c == '_')) return false;
    out->push_back(c);
  }
  return out->size() <= kMaxHostLength;
}

bool ParsePort(std::string_view in, int* port) {
  *port = -1;
  if (in.empty()) return true;
  long value = 0;
  for (char c : in) {
    if (!IsAsciiDigit(c)) return false;
    value = value * 10 + (c - '0');
    if (value > 65535) return false;
  }
  *port = static_cast<int>(value);
  return true;
}

// Resolves "." and ".." segments so that equal paths are spelt alike.
std::string CanonicalizePath(std::string_view in) {
  std::vector<std::string_view> segments;
  size_t start = 1;  // in[0] is '/'
  bool trailing_slash = false;
  while (start <= in.size()) {
    size_t end = in.find('/', start);
    if (end == std::string_view::npos) end = in.size();
    std::string_view segment = in.substr(start, end - start);
    bool last = end == in.size();
    if (segment == ".") {
      trailing_slash = last;
    } else if (segment == "..") {
      if (!segments.empty()) segments.pop_back();
      trailing_slash = last;
    } else {
      segments.push_back(segment);
      trailing_slash = false;
    }
    start = end + 1;
  }
  std::string path;
  for (std::string_view segment : segments) {
    path.push_back('/');
    AppendEscaped(segment, &path);
  }
  if (path.empty() || trailing_slash) path.push_back('/');
  return path;
}

int DefaultPortForScheme(std::string_view scheme) {
  for (const auto& s : kHierarchicalSchemes) {
    if (s.name == scheme) return s.default_port;
  }
  return -1;
}

}  // namespace

bool HostIsInDomain(std::string_view host, std::string_view domain) {
  if (host.empty() || domain.empty()) return false;
  if (host.back() == '.' && domain.back() != '.') host.remove_suffix(1);
  if (host.size() < domain.size()) return false;
  size_t offset = host.size() - domain.size();
  for (size_t i = 0; i < domain.size(); ++i) {
    if (ToLowerAscii(host[offset + i]) != ToLowerAscii(domain[i])) return false;
  }
  // A match must start at a label boundary: "evilvorlan.com" is not in "vorlan.com".
  return offset == 0 || domain.front() == '.' || host[offset - 1] == '.';
}

Url::Url(std::string_view spec) {
  if (!Parse(spec, /*allow_filesystem=*/true)) *this = Url();
}

Url::Url(const Url& other) { *this = other; }

Url& Url::operator=(const Url& other) {
  if (this == &other) return *this;
  valid_ = other.valid_;
  spec_ = other.spec_;
  scheme_ = other.scheme_;
  userinfo_ = other.userinfo_;
  host_ = other.host_;
  port_ = other.port_;
  path_ = other.path_;
  query_ = other.query_;
  ref_ = other.ref_;
  inner_ = other.inner_ ? std::make_unique<Url>(*other.inner_) : nullptr;
  return *this;
}

Url::~Url() = default;

bool Url::Parse(std::string_view spec, bool allow_filesystem) {
  while (!spec.empty() && IsControlOrSpace(static_cast<unsigned char>(spec.front()))) spec.remove_prefix(1);
  while (!spec.empty() && IsControlOrSpace(static_cast<unsigned char>(spec.back()))) spec.remove_suffix(1);

  size_t colon = spec.find(':');
  if (colon == 0 || colon == std::string_view::npos || !IsAsciiAlpha(spec[0])) return false;
  for (char c : spec.substr(0, colon)) {
    if (!(IsAsciiAlpha(c) || IsAsciiDigit(c) || c == '+' || c == '-' || c == '.')) return false;
    scheme_.push_back(ToLowerAscii(c));
  }
  std::string_view rest = spec.substr(colon + 1);

  if (scheme_ == "filesystem") {
    if (!allow_filesystem) return false;
    auto inner = std::make_unique<Url>();
    if (!inner->Parse(rest, /*allow_filesystem=*/false) || !IsHierarchical(inner->scheme_)) return false;
    spec_ = "filesystem:" + inner->spec_;
    inner_ = std::move(inner);
    valid_ = true;
    return true;
  }

  size_t hash = rest.find('#');
  std::string_view ref = hash == std::string_view::npos ? std::string_view() : rest.substr(hash);
  rest = rest.substr(0, std::min(hash, rest.size()));

  if (!IsHierarchical(scheme_)) {
    AppendEscaped(rest, &path_);
    AppendEscaped(ref, &ref_);
    spec_ = scheme_ + ":" + path_ + ref_;
    valid_ = true;
    return true;
  }

  // Browsers read a backslash before the query as a slash; doing the same keeps
  // "http://evil.test\@vorlan.com/" on the host that a browser would contact.
  std::string unified(rest);
  for (size_t i = 0; i < unified.size() && unified[i] != '?'; ++i) {
    if (unified[i] == '\\') unified[i] = '/';
  }
  std::string_view r = unified;
  size_t slashes = 0;
  while (slashes < r.size() && r[slashes] == '/') ++slashes;
  // "file:" URLs have an authority (often empty) only after two slashes; the
  // slashes beyond those belong to the path. Other schemes take any number.
  bool has_authority = scheme_ != "file" || slashes >= 2;
  r.remove_prefix(scheme_ != "file" ? slashes : has_authority ? 2 : 0);

  std::string_view authority;
  if (has_authority) {
    size_t end = r.find_first_of("/?");
    if (end == std::string_view::npos) end = r.size();
    authority = r.substr(0, end);
    r.remove_prefix(end);
  }
  size_t at = authority.rfind('@');
  if (at != std::string_view::npos) {
    AppendEscaped(authority.substr(0, at), &userinfo_);
    authority.remove_prefix(at + 1);
  }
  std::string_view host = authority;
  std::string_view port;
  size_t port_colon = authority.rfind(':');
  if (port_colon != std::string_view::npos && authority.find(']', port_colon) == std::string_view::npos) {
    host = authority.substr(0, port_colon);
    port = authority.substr(port_colon + 1);
  }
  if (!CanonicalizeHost(host, &host_) || !ParsePort(port, &port_)) return false;
  if (host_.empty() && scheme_ != "file") return false;
  if (port_ == DefaultPortForScheme(scheme_)) port_ = -1;

  size_t question = r.find('?');
  std::string_view path = r.substr(0, std::min(question, r.size()));
  if (question != std::string_view::npos) AppendEscaped(r.substr(question), &query_);
  path_ = CanonicalizePath(!path.empty() && path[0] == '/' ? std::string(path) : "/" + std::string(path));
  AppendEscaped(ref, &ref_);

  spec_ = scheme_ + "://";
  if (!userinfo_.empty()) spec_ += userinfo_ + "@";
  spec_ += host_;
  if (port_ >= 0) spec_ += ":" + std::to_string(port_);
  spec_ += path_ + query_ + ref_;
  valid_ = true;
  return true;
}

bool Url::DomainIs(std::string_view domain) const {
  if (!valid_ || domain.empty()) return false;
  if (inner_) return inner_->DomainIs(domain);
  return HostIsInDomain(host_, domain);
}

Url Url::GetOrigin() const {
  if (!valid_) return Url();
  if (inner_) return inner_->GetOrigin();
  if (!IsHierarchical(scheme_)) return Url();
  std::string origin = scheme_ + "://" + host_;
  if (port_ >= 0) origin += ":" + std::to_string(port_);
  return Url(origin + "/");
}

Url Url::ReplaceScheme(std::string_view lower_case_scheme) const {
  if (!valid_ || inner_ || IsHierarchical(scheme_) != IsHierarchical(lower_case_scheme)) return Url();
  std::string_view after_scheme = std::string_view(spec_).substr(scheme_.size());
  return Url(std::string(lower_case_scheme) + std::string(after_scheme));
}

}  // namespace engine
