// The domain test against a label-by-label model, on random host names that are
// built to sit near the domain: the domain itself, hosts below it, hosts that end
// with its letters without a dot, case changes, trailing dots, ports, users and
// filesystem URLs.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "policy/engine/url.h"

namespace {

std::vector<std::string> Labels(std::string name) {
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::vector<std::string> labels;
  size_t start = 0;
  while (true) {
    size_t dot = name.find('.', start);
    labels.push_back(name.substr(start, dot - start));
    if (dot == std::string::npos) return labels;
    start = dot + 1;
  }
}

// In the domain when the host's labels end with the domain's labels.
bool ModelIsInDomain(std::string host, const std::string& domain) {
  if (host.empty()) return false;
  if (host.back() == '.') host.pop_back();
  std::vector<std::string> h = Labels(host), d = Labels(domain);
  if (h.size() < d.size()) return false;
  return std::equal(d.begin(), d.end(), h.end() - static_cast<std::ptrdiff_t>(d.size()));
}

class RandomHosts {
 public:
  explicit RandomHosts(uint32_t seed) : rng_(seed) {}

  std::string Label() {
    static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_";
    std::string label;
    size_t length = Pick(1, 8);
    for (size_t i = 0; i < length; ++i) label.push_back(kChars[Pick(0, sizeof(kChars) - 2)]);
    return label;
  }

  std::string Domain() {
    std::string domain = Label();
    for (size_t n = Pick(1, 3); n > 0; --n) domain += "." + Label();
    for (char& c : domain) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return domain;
  }

  // Something that may or may not lie in `domain`.
  std::string HostNear(const std::string& domain) {
    std::string host;
    switch (Pick(0, 5)) {
      case 0: host = domain; break;
      case 1: host = Label() + "." + domain; break;
      case 2: host = Label() + domain; break;                    // same letters, no dot
      case 3: host = domain + "." + Label(); break;              // domain as a prefix
      case 4: host = domain.substr(Pick(0, domain.size() - 1)); break;
      default: host = Label() + "." + Label(); break;
    }
    for (char& c : host) {
      if (Pick(0, 3) == 0) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    if (Pick(0, 3) == 0) host += ".";
    return host;
  }

  size_t Pick(size_t lo, size_t hi) { return std::uniform_int_distribution<size_t>(lo, hi)(rng_); }

 private:
  std::mt19937 rng_;
};

TEST(DomainMatchProperty, HostsAndUrlsAgreeWithTheLabelModel) {
  RandomHosts random(20261231);
  int matches = 0;
  for (int i = 0; i < 20000; ++i) {
    std::string domain = random.Domain();
    std::string host = random.HostNear(domain);
    bool expected = ModelIsInDomain(host, domain);
    SCOPED_TRACE(host + " in " + domain);
    ASSERT_EQ(engine::HostIsInDomain(host, domain), expected);

    std::string prefix = random.Pick(0, 1) ? "https://" : "filesystem:http://";
    std::string user = random.Pick(0, 3) == 0 ? domain + "@" : "";
    std::string port = random.Pick(0, 2) == 0 ? ":" + std::to_string(random.Pick(1, 65535)) : "";
    engine::Url url(prefix + user + host + port + "/" + random.Label());
    ASSERT_TRUE(url.is_valid()) << url.spec();
    ASSERT_EQ(url.DomainIs(domain), expected) << url.spec();
    matches += expected;
  }
  // The generator reaches both sides of the boundary often.
  EXPECT_GT(matches, 4000);
  EXPECT_LT(matches, 16000);
}

}  // namespace
