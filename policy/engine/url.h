// The engine's URL type: parses a URL into canonical parts and answers the
// questions the network and storage layers ask of it.
//
// Canonical form: lower-case scheme and host, the scheme's default port dropped,
// a path that starts with "/" for hierarchical schemes. Hosts are ASCII names or
// bracketed IPv6 literals; anything else makes the URL invalid.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace engine {

class Url {
 public:
  Url() = default;  // an invalid URL
  explicit Url(std::string_view spec);
  Url(const Url& other);
  Url& operator=(const Url& other);
  Url(Url&&) noexcept = default;
  Url& operator=(Url&&) noexcept = default;
  ~Url();

  bool is_valid() const { return valid_; }
  // The canonical spelling; empty for an invalid URL.
  const std::string& spec() const { return spec_; }
  const std::string& scheme() const { return scheme_; }
  const std::string& host() const { return host_; }
  // The explicit port, or -1 when the URL names none (or the scheme's default).
  int port() const { return port_; }
  const std::string& path() const { return path_; }

  bool SchemeIs(std::string_view lower_case_scheme) const { return scheme_ == lower_case_scheme; }
  bool SchemeIsCryptographic() const { return SchemeIs("https") || SchemeIs("wss"); }
  // The URL a filesystem URL lives in ("filesystem:https://host/temporary/x" ->
  // "https://host/temporary/x"); null for every other URL.
  const Url* inner_url() const { return inner_.get(); }

  // True when the host is `domain` or lies one or more labels below it.
  bool DomainIs(std::string_view domain) const;

  // scheme://host[:port]/ of a hierarchical URL (of the inner URL for filesystem
  // URLs); an invalid URL otherwise.
  Url GetOrigin() const;
  // The same URL with another scheme of the same kind ("http" -> "https").
  Url ReplaceScheme(std::string_view lower_case_scheme) const;

 private:
  bool Parse(std::string_view spec, bool allow_filesystem);

  bool valid_ = false;
  std::string spec_;
  std::string scheme_;
  std::string userinfo_;
  std::string host_;
  int port_ = -1;
  std::string path_;
  std::string query_;  // with its leading "?", or empty
  std::string ref_;    // with its leading "#", or empty
  std::unique_ptr<Url> inner_;
};

// The domain test on a canonical host: `host` equals `domain` or ends with it
// right after a dot, ignoring letter case and one trailing dot of the host.
bool HostIsInDomain(std::string_view host, std::string_view domain);

}  // namespace engine
