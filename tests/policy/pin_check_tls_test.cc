// The handshake's last step over real TLS: a server on 127.0.0.1 presents
// certificates made for each case, and the client socket's result, connection
// state and histograms are compared with the table.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "policy/engine/histograms.h"
#include "policy/engine/net_errors.h"
#include "policy/engine/ssl_client_socket_nss.h"
#include "policy/engine/transport_security_state.h"
#include "policy/service_domains.h"
#include "policy/service_host.h"
#include "tests/policy/test_pki.h"

namespace {

using engine::CertStatus;
using engine::HashValue;
using test_pki::KeyPtr;
using test_pki::X509Ptr;

// Runs client handshakes against a local TLS server and checks how certificate errors and public
// key pins combine into one result. The suite setup makes two roots and five leaves once, as
// files; each handshake test loads its own copies, builds a verifier from them and hands it to a
// client socket. The verifier reports status bits, a net error and whether the root is a known
// one, and the pins come from the transport security state. Further tests cover the verifier by
// itself, writes to a closed connection and the test for service hosts.
const std::string kService(policy::kServiceDomain);

// Each value stands for one file written by SetUpTestSuite and is mapped to it by LeafFile, so a
// new kind needs an entry in both.
enum class Leaf { kValid, kValidOtherRoot, kExpired, kWrongName, kSelfSigned };
// kMatching pins the leaf's own key, kMismatching a key that no certificate uses, and kNone adds
// no pin to the state.
enum class Pins { kNone, kMatching, kMismatching };

class FixedClock final : public engine::Clock {
 public:
  // One day past the build time whenever the test runs, so pins set to expire 24 hours after this
  // reading stay valid throughout.
  engine::Time Now() const override { return engine::BuildTime() + std::chrono::hours(24); }
};

// Adds status bits to what the real verifier found, for errors that a test
// server cannot produce (revocation that could not be checked).
class AddingVerifier final : public engine::CertVerifier {
 public:
  AddingVerifier(engine::CertVerifier* real, CertStatus extra) : real_(real), extra_(extra) {}
  // The real verifier's return value is dropped and worked out again from the combined bits, which
  // can be added only after the real call has filled the result. A valid chain with the revocation
  // bit added thus returns ERR_CERT_UNABLE_TO_CHECK_REVOCATION; with no extra bits the return
  // value is the mapping of the real status.
  int Verify(const std::vector<X509*>& chain, std::string_view host, engine::CertVerifyResult* result) override {
    real_->Verify(chain, host, result);
    result->cert_status |= extra_;
    return engine::MapCertStatusToNetError(result->cert_status);
  }

 private:
  // Not owned, so it must outlive this object. The handshake test keeps the real verifier outside
  // its loop and makes one wrapper per row.
  engine::CertVerifier* real_;
  CertStatus extra_;
};

// Now, operator- and the brace lists in the table all rely on this field order, so a change here
// means a change in each of them.
struct Counts {
  int verify_ok, verify_error, pin_success, pin_failure, failure_domain_service;

  // Histograms add up over the whole process, so a reading is useful only as the difference
  // between two calls. In the pin histogram, bucket 1 counts passes and bucket 0 failures; 253 is
  // the id under which failures of the service domain are counted.
  static Counts Now() {
    return {engine::GetHistogramSnapshot("Net.SSLCertVerificationTime").total,
            engine::GetHistogramSnapshot("Net.SSLCertVerificationTimeError").total,
            engine::GetHistogramSnapshot("Net.PublicKeyPinSuccess").CountAt(1),
            engine::GetHistogramSnapshot("Net.PublicKeyPinSuccess").CountAt(0),
            engine::GetHistogramSnapshot("Net.PublicKeyPinFailureDomain").CountAt(253)};
  }
  Counts operator-(const Counts& o) const {
    return {verify_ok - o.verify_ok, verify_error - o.verify_error, pin_success - o.pin_success,
            pin_failure - o.pin_failure, failure_domain_service - o.failure_domain_service};
  }
};

// The directory and keys are shared by the whole suite and live from SetUpTestSuite to
// TearDownTestSuite, so no test may change them.
class PinCheckTls : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The process id keeps two runs at the same time from overwriting or deleting each other's
    // files.
    dir_ = new std::filesystem::path(std::filesystem::temp_directory_path() /
                                     ("pin_check_tls_" + std::to_string(getpid())));
    std::filesystem::create_directories(*dir_);
    // release hands the keys over to plain static pointers, which TearDownTestSuite must free with
    // EVP_PKEY_free.
    known_root_key_ = test_pki::NewKey().release();
    other_root_key_ = test_pki::NewKey().release();
    // One key serves all five leaves, so a single pin matches whichever leaf is presented, and the
    // server gets the same private key in each row.
    leaf_key_ = test_pki::NewKey().release();

    // A wildcard stands for one label: it covers www but not the bare domain, so both are listed.
    // These names cover all hosts in the handshake table, which leaves wrong-name.pem as its one
    // source of name errors.
    const std::vector<std::string> names = {kService, "*." + kService, "evil" + kService, "example.org",
                                            "*.example.org"};
    X509Ptr known_root = test_pki::MakeCert({"Known Root", {}, -1, 3650, true}, known_root_key_, nullptr, nullptr);
    X509Ptr other_root = test_pki::MakeCert({"Company Root", {}, -1, 3650, true}, other_root_key_, nullptr, nullptr);
    // Pairs each certificate with its file name. The leaves start out null because they can be
    // signed only once the roots exist, and the indexes used below must follow this order.
    struct {
      const char* file;
      X509Ptr cert;
    } files[] = {
        {"known-root.pem", std::move(known_root)},
        {"other-root.pem", std::move(other_root)},
        {"valid.pem", nullptr},
        {"valid-other-root.pem", nullptr},
        {"expired.pem", nullptr},
        {"wrong-name.pem", nullptr},
        {"self-signed.pem", nullptr},
    };
    // Borrowed pointers: the array keeps both roots alive while the leaves are signed.
    X509* kr = files[0].cert.get();
    X509* orr = files[1].cert.get();
    files[2].cert = test_pki::MakeCert({"valid", names}, leaf_key_, kr, known_root_key_);
    files[3].cert = test_pki::MakeCert({"valid other root", names}, leaf_key_, orr, other_root_key_);
    // Differs from valid.pem by -30 and -1, which put its validity in the past, so the tables
    // expect a date error.
    files[4].cert = test_pki::MakeCert({"expired", names, -30, -1}, leaf_key_, kr, known_root_key_);
    files[5].cert = test_pki::MakeCert({"wrong name", {"wrong-name.test"}}, leaf_key_, kr, known_root_key_);
    // Carries the names and key of valid.pem but is given no issuer, so it chains to neither root.
    files[6].cert = test_pki::MakeCert({"self signed", names}, leaf_key_, nullptr, nullptr);
    for (auto& f : files) test_pki::WritePem(*dir_ / f.file, f.cert.get());
  }

  static void TearDownTestSuite() {
    // Still needs the path, so it comes before the delete.
    std::filesystem::remove_all(*dir_);
    delete dir_;
    EVP_PKEY_free(known_root_key_);
    EVP_PKEY_free(other_root_key_);
    EVP_PKEY_free(leaf_key_);
  }

  // Reads the file anew on each call, so the caller owns the copy and can move it into a verifier.
  static X509Ptr Load(const char* file) { return test_pki::ReadPem(*dir_ / file); }

  static const char* LeafFile(Leaf leaf) {
    switch (leaf) {
      case Leaf::kValid: return "valid.pem";
      case Leaf::kValidOtherRoot: return "valid-other-root.pem";
      case Leaf::kExpired: return "expired.pem";
      case Leaf::kWrongName: return "wrong-name.pem";
      case Leaf::kSelfSigned: return "self-signed.pem";
    }
    return nullptr;
  }

  static std::filesystem::path* dir_;
  static EVP_PKEY* known_root_key_;
  static EVP_PKEY* other_root_key_;
  static EVP_PKEY* leaf_key_;
};

std::filesystem::path* PinCheckTls::dir_;
EVP_PKEY* PinCheckTls::known_root_key_;
EVP_PKEY* PinCheckTls::other_root_key_;
EVP_PKEY* PinCheckTls::leaf_key_;

TEST_F(PinCheckTls, HandshakeResults) {
  struct Case {
    std::string host;
    Leaf leaf;
    Pins pins;
    CertStatus extra_status;
    int expected;
    Counts histograms;  // verify ok, verify error, pin pass, pin fail, failure domain 253
  } const cases[] = {
      {"www." + kService, Leaf::kValid, Pins::kMatching, 0, engine::OK, {1, 0, 1, 0, 0}},
      {"www." + kService, Leaf::kValid, Pins::kMismatching, 0, -150, {1, 0, 0, 1, 1}},
      {"www." + kService, Leaf::kExpired, Pins::kMismatching, 0, -150, {0, 1, 0, 1, 1}},
      {"www." + kService, Leaf::kExpired, Pins::kNone, 0, engine::ERR_CERT_DATE_INVALID, {0, 1, 0, 0, 0}},
      {"www." + kService, Leaf::kExpired, Pins::kMatching, 0, engine::ERR_CERT_DATE_INVALID, {0, 1, 1, 0, 0}},
      {kService, Leaf::kExpired, Pins::kMismatching, 0, -150, {0, 1, 0, 1, 1}},
      // One trailing dot still names a service host.
      {"www." + kService + ".", Leaf::kExpired, Pins::kMismatching, 0, -150, {0, 1, 0, 1, 1}},
      // Pins do not bind chains to roots that were added rather than shipped.
      {"www." + kService, Leaf::kValidOtherRoot, Pins::kMismatching, 0, engine::OK, {1, 0, 0, 0, 0}},
      {"www." + kService, Leaf::kSelfSigned, Pins::kMismatching, 0, engine::ERR_CERT_AUTHORITY_INVALID,
       {0, 1, 0, 0, 0}},
      // Hosts outside the service domain: the pin check only after success or a minor error.
      {"www.example.org", Leaf::kValid, Pins::kMismatching, 0, -150, {1, 0, 0, 1, 0}},
      {"www.example.org", Leaf::kWrongName, Pins::kMismatching, 0, engine::ERR_CERT_COMMON_NAME_INVALID,
       {0, 1, 0, 0, 0}},
      {"evil" + kService, Leaf::kExpired, Pins::kMismatching, 0, engine::ERR_CERT_DATE_INVALID, {0, 1, 0, 0, 0}},
      {"www.example.org", Leaf::kValid, Pins::kMismatching, engine::CERT_STATUS_UNABLE_TO_CHECK_REVOCATION, -150,
       {0, 1, 0, 1, 0}},
      {"www.example.org", Leaf::kValid, Pins::kMatching, engine::CERT_STATUS_UNABLE_TO_CHECK_REVOCATION,
       engine::ERR_CERT_UNABLE_TO_CHECK_REVOCATION, {0, 1, 1, 0, 0}},
  };

  std::vector<X509Ptr> known_roots, anchors;
  // The list a root goes into decides the known-root flag; with the two lists swapped, the valid
  // leaf would no longer be bound by pins and its -150 rows would fail.
  known_roots.push_back(Load("known-root.pem"));
  anchors.push_back(Load("other-root.pem"));
  engine::X509CertVerifier real_verifier(std::move(known_roots), std::move(anchors));
  KeyPtr unrelated_key = test_pki::NewKey();
  FixedClock clock;

  for (const Case& c : cases) {
    SCOPED_TRACE(c.host + " " + LeafFile(c.leaf) + " pins " + std::to_string(static_cast<int>(c.pins)));
    // New for each row, so that pins from one row do not reach the next.
    engine::TransportSecurityState state(&clock);
    if (c.pins != Pins::kNone) {
      HashValue pin = test_pki::Sha256Pin(c.pins == Pins::kMatching ? leaf_key_ : unrelated_key.get());
      // The pin is set on the very name the socket is given, so it need not cover subdomains.
      state.AddHPKP(c.host, clock.Now() + std::chrono::hours(24), false, {pin});
    }
    AddingVerifier verifier(&real_verifier, c.extra_status);
    X509Ptr leaf = Load(LeafFile(c.leaf));
    // Each row gets its own server. It is handed the leaf's raw pointer, and leaf, declared first,
    // is destroyed after it.
    test_pki::OneShotTlsServer server({leaf.get()}, leaf_key_);

    // Read right before the socket is made, so that the difference covers this one handshake.
    Counts before = Counts::Now();
    engine::SSLClientSocketNSS socket(server.Connect(), c.host, engine::SSLConfig(), {&verifier, &state});
    int result = socket.Connect();
    Counts delta = Counts::Now() - before;

    EXPECT_EQ(result, c.expected);
    EXPECT_EQ(delta.verify_ok, c.histograms.verify_ok);
    EXPECT_EQ(delta.verify_error, c.histograms.verify_error);
    EXPECT_EQ(delta.pin_success, c.histograms.pin_success);
    EXPECT_EQ(delta.pin_failure, c.histograms.pin_failure);
    EXPECT_EQ(delta.failure_domain_service, c.histograms.failure_domain_service);
    // The log must be filled exactly when the pins fail; a plain certificate error leaves it
    // empty.
    EXPECT_EQ(result == -150, !socket.pinning_failure_log().empty());
    // Every failure closes the connection; only a success carries data.
    EXPECT_EQ(socket.IsConnected(), result == engine::OK);
    if (result == engine::OK) {
      ASSERT_EQ(socket.Write("ping"), 4);
      char echo[4];
      ASSERT_EQ(socket.Read(echo, sizeof(echo)), 4);
      EXPECT_EQ(std::string(echo, 4), "ping");
    } else {
      EXPECT_EQ(socket.Write("ping"), engine::ERR_SOCKET_NOT_CONNECTED);
    }
  }
}

// Asks the verifier directly, without a handshake. Errors and the known-root flag are independent:
// expired.pem carries the date bit and still counts as issued by a known root, while
// valid-other-root.pem has no error and does not.
TEST_F(PinCheckTls, VerifierStatusAndKnownRoot) {
  struct Case {
    const char* leaf;
    const char* host;
    CertStatus status;
    bool known_root;
  } const cases[] = {
      {"valid.pem", "vorlan-host", engine::CERT_STATUS_COMMON_NAME_INVALID, true},
      {"valid-other-root.pem", "a.example.org", 0, false},
      {"expired.pem", "a.example.org", engine::CERT_STATUS_DATE_INVALID, true},
      {"self-signed.pem", "a.example.org", engine::CERT_STATUS_AUTHORITY_INVALID, false},
      {"wrong-name.pem", "wrong-name.test", 0, true},
  };
  std::vector<X509Ptr> known_roots, anchors;
  known_roots.push_back(Load("known-root.pem"));
  anchors.push_back(Load("other-root.pem"));
  engine::X509CertVerifier verifier(std::move(known_roots), std::move(anchors));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.leaf);
    X509Ptr leaf = Load(c.leaf);
    engine::CertVerifyResult result;
    int error = verifier.Verify({leaf.get()}, c.host, &result);
    EXPECT_EQ(result.cert_status, c.status);
    EXPECT_EQ(error, engine::MapCertStatusToNetError(c.status));
    EXPECT_EQ(result.is_issued_by_known_root, c.known_root);
    // The key hashes must be there for failed chains too, since pins are also judged after
    // certificate errors.
    EXPECT_FALSE(result.public_key_hashes.empty());
  }
}

// A server that hangs up makes writes fail; it must not raise SIGPIPE, which
// would end the whole browser process.
TEST_F(PinCheckTls, WritesAfterTheServerHungUpFail) {
  std::vector<X509Ptr> known_roots, anchors;
  known_roots.push_back(Load("known-root.pem"));
  engine::X509CertVerifier verifier(std::move(known_roots), std::move(anchors));
  X509Ptr leaf = Load("valid.pem");
  test_pki::OneShotTlsServer server({leaf.get()}, leaf_key_, test_pki::OneShotTlsServer::Mode::kHangUp);
  engine::SSLClientSocketNSS socket(server.Connect(), "www." + kService, engine::SSLConfig(), {&verifier, nullptr});
  ASSERT_EQ(socket.Connect(), engine::OK);
  // The default action of SIGPIPE ends the process, so a raised signal cannot be hidden by a
  // handler or an ignore setting made earlier.
  auto previous = signal(SIGPIPE, SIG_DFL);
  int result = 0;
  // The first writes can still succeed, because the kernel buffers them before it learns that the
  // peer is gone. Up to 200 writes of 1024 bytes, at least a millisecond apart, give the close
  // time to arrive; the first negative result ends the loop.
  for (int i = 0; i < 200 && result >= 0; ++i) {
    result = socket.Write(std::string(1024, 'x'));
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  signal(SIGPIPE, previous);
  EXPECT_EQ(result, engine::ERR_CONNECTION_CLOSED);
}

// A host counts when it equals the service domain or ends with a dot and that domain, in upper or
// lower case and with at most one trailing dot. The second and third listed domains do not count,
// although the cookie store accepts them.
TEST(ServiceHost, MatchesTheServiceDomainAtLabelBoundaries) {
  struct Case {
    std::string host;
    bool service;
  } const cases[] = {
      {kService, true},
      {"www." + kService, true},
      {"a.b.c." + kService, true},
      {"www." + kService + ".", true},
      {"WWW." + kService, true},
      {"evil" + kService, false},          // a longer word ending in the first label
      {kService + ".evil.org", false},
      {kService.substr(0, kService.find('.')), false},  // no dot
      {"", false},
      {".", false},
      {"www." + kService + "..", false},
      {std::string(policy::kServiceDomainList[1]), false},
      {"www." + std::string(policy::kServiceDomainList[2]), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(policy::IsServiceHost(c.host), c.service);
  }
}

}  // namespace
