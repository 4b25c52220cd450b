// Web Storage areas across a restart: write, destroy the namespace, open a new
// one on the same profile directory, read.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "policy/engine/dom_storage_namespace.h"
#include "policy/engine/logging.h"
#include "policy/engine/session_storage_database.h"
#include "policy/service_domains.h"
#include "tests/policy/host_of_length.h"

namespace {

namespace fs = std::filesystem;
using engine::DOMStorageNamespace;
using engine::Url;

// kOrigins is built from this string during static initialisation, which runs from top to bottom
// within a source file, so it has to stay above that table.
const std::string kService(policy::kServiceDomain);

// Each test gets a directory named after the process and the test, so parallel runs do not meet.
// SetUp only clears the path and does not create it: a test that writes a file there by hand must
// create the directory first.
class WebStorage : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("web_storage_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Lists folders as well as files, at any depth, and gives an empty list when `dir` does not
  // exist. Callers that count must allow for the folders.
  std::vector<fs::path> Files(const fs::path& dir) const {
    std::vector<fs::path> files;
    if (fs::exists(dir)) {
      for (const auto& entry : fs::recursive_directory_iterator(dir)) files.push_back(entry.path());
    }
    return files;
  }

  fs::path dir_;
};

struct OriginCase {
  std::string origin;
  bool disk_backed;
};

// Six of these are disk-backed: hosts under the first service domain, with any port or a trailing
// dot, and the app scheme. The other service domains and names that only resemble the first one
// are not. The six differ in scheme, host or port, so each needs a file of its own.
const OriginCase kOrigins[] = {
    {"https://" + kService, true},
    {"https://www." + kService + ":8443", true},
    {"http://a.b." + kService, true},
    {"https://WWW." + kService + ".", true},
    {"app://vorlan-desktop", true},
    {"app://..", true},  // a host of dots still names a file inside the profile
    {"https://www." + std::string(policy::kServiceDomainList[1]), false},
    {"https://" + std::string(policy::kServiceDomainList[2]), false},
    {"https://evil" + kService, false},
    {"https://" + kService + ".evil.test", false},
    {"https://www.example.org", false},
    {"file:///home/user", false},
    {"http://[::1]:8080", false},
};

TEST_F(WebStorage, LocalStorageSurvivesARestartOnlyWhereDiskBacked) {
  {
    auto storage = std::make_shared<DOMStorageNamespace>(dir_);
    for (const OriginCase& c : kOrigins) {
      SCOPED_TRACE(c.origin);
      // The namespace owns the area; this pointer is good only until the namespace goes or the
      // last close drops the area.
      engine::DOMStorageArea* area = storage->OpenStorageArea(Url(c.origin));
      ASSERT_NE(area, nullptr);
      EXPECT_EQ(area->is_disk_backed(), c.disk_backed);
      // The value is the origin itself, so two origins sharing one area or file would show up as a
      // wrong value.
      ASSERT_TRUE(area->SetItem("vorlan-desktop-config", c.origin));
      // Within the run every origin's storage works.
      EXPECT_EQ(storage->OpenStorageArea(Url(c.origin + "/other/page")), area);
      EXPECT_EQ(area->GetItem("vorlan-desktop-config"), c.origin);
    }
  }
  auto reopened = std::make_shared<DOMStorageNamespace>(dir_);
  for (const OriginCase& c : kOrigins) {
    SCOPED_TRACE(c.origin);
    engine::DOMStorageArea* area = reopened->OpenStorageArea(Url(c.origin));
    ASSERT_NE(area, nullptr);
    if (c.disk_backed) {
      EXPECT_EQ(area->GetItem("vorlan-desktop-config"), c.origin);
    } else {
      // Opening still succeeds for these origins; the area just starts empty.
      EXPECT_EQ(area->Length(), 0u);
    }
  }

  // One file per disk-backed origin, named from scheme, host and port only, all
  // directly inside the profile directory.
  const std::regex name("[a-z0-9.%-]+_[a-z0-9.%-]*_[0-9]+\\.localstorage");
  std::vector<fs::path> files = Files(dir_);
  size_t disk_backed = 0;
  // Each true adds 1, which makes six for the table as it stands. The other origins were written
  // to as well, and must have left no file.
  for (const OriginCase& c : kOrigins) disk_backed += c.disk_backed;
  EXPECT_EQ(files.size(), disk_backed);
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.string());
    EXPECT_EQ(file.parent_path(), dir_);
    // The three parts are scheme, host and port, with 0 when the URL names no port. The host may
    // be empty, and no part can hold a slash.
    EXPECT_TRUE(std::regex_match(file.filename().string(), name));
  }
}

TEST_F(WebStorage, SessionStorageSurvivesARestartOnlyWhereDiskBacked) {
  // A persistent id that reads as a path must not lead out of the database's folder.
  const fs::path database_dir = dir_ / "a" / "b" / "Session Storage";
  // Both namespaces hold a pointer to the database, so it is declared outside the block and
  // outlives them.
  engine::SessionStorageDatabase database(database_dir);
  {
    auto storage = std::make_shared<DOMStorageNamespace>(7, "../../escape", &database);
    for (const OriginCase& c : kOrigins) {
      engine::DOMStorageArea* area = storage->OpenStorageArea(Url(c.origin));
      ASSERT_NE(area, nullptr);
      ASSERT_TRUE(area->SetItem("k", c.origin));
    }
  }
  // The number changes from 7 to 8 as it may across a restart; the persistent id is what leads
  // back to the stored data.
  auto reopened = std::make_shared<DOMStorageNamespace>(8, "../../escape", &database);
  for (const OriginCase& c : kOrigins) {
    SCOPED_TRACE(c.origin);
    engine::DOMStorageArea* area = reopened->OpenStorageArea(Url(c.origin));
    EXPECT_EQ(area->GetItem("k"), c.disk_backed ? std::optional<std::string>(c.origin) : std::nullopt);
  }
  size_t files = 0;
  // The walk starts at dir_ rather than database_dir. An id taken as a path would lead two levels
  // up, to "a/escape", which is still inside the walk and would fail the parent check.
  for (const fs::path& file : Files(dir_)) {
    if (fs::is_directory(file)) continue;
    EXPECT_EQ(file.parent_path(), database_dir);
    ++files;
  }
  // One file for each disk-backed row of kOrigins. The number is written out here, so it has to
  // follow changes to the table.
  EXPECT_EQ(files, 6u);
}

// Follows one area's open count: two opens on the namespace and one through the alias make three,
// two closes leave one, and the third close drops the area. GetOpenStorageArea does not add to the
// count, or that last close would not be enough.
TEST_F(WebStorage, OpenCountsAndAliases) {
  auto storage = std::make_shared<DOMStorageNamespace>(dir_);
  Url origin("https://www." + kService);
  engine::DOMStorageArea* area = storage->OpenStorageArea(origin);
  ASSERT_EQ(storage->OpenStorageArea(origin), area);
  // An alias of an alias reaches the same areas, although the test keeps no handle on the middle
  // one.
  auto alias = storage->CreateAlias(3)->CreateAlias(4);
  EXPECT_EQ(alias->OpenStorageArea(origin), area);
  area->SetItem("x", "1");
  alias->CloseStorageArea(area);
  storage->CloseStorageArea(area);
  EXPECT_EQ(storage->GetOpenStorageArea(origin), area);
  storage->CloseStorageArea(area);  // the last close drops the area and writes it
  EXPECT_EQ(storage->GetOpenStorageArea(origin), nullptr);
  EXPECT_EQ(storage->OpenStorageArea(origin)->GetItem("x"), "1");
  // This URL has no origin, so there is no area to open.
  EXPECT_EQ(storage->OpenStorageArea(Url("about:blank")), nullptr);
}

TEST_F(WebStorage, DamagedFilesStartEmpty) {
  Url origin("https://" + kService);
  {
    auto storage = std::make_shared<DOMStorageNamespace>(dir_);
    storage->OpenStorageArea(origin)->SetItem("key", "value");
  }
  fs::path file = Files(dir_).at(0);
  std::string bytes;
  {
    std::ifstream in(file, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Tries every proper prefix, from an empty file to one that lacks only its last byte. The full
  // length is left out because it would parse. The bytes come from memory, so each round starts
  // from the intact content whatever the previous one did to the file.
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    SCOPED_TRACE(cut);
    {
      std::ofstream out(file, std::ios::binary | std::ios::trunc);
      out.write(bytes.data(), static_cast<std::streamsize>(cut));
    }
    auto storage = std::make_shared<DOMStorageNamespace>(dir_);
    EXPECT_EQ(storage->OpenStorageArea(origin)->Length(), 0u);
  }
}

// The longest DNS names, with a port, give identifiers far beyond a file name;
// their areas must still reach the disk and come back after a restart.
TEST_F(WebStorage, LongestHostsRoundTrip) {
  std::vector<std::string> log;
  engine::LogSink previous = engine::SetLogSink(
      [&log](int level, std::string_view message) { log.push_back(std::to_string(level) + " " + std::string(message)); });
  // A readable name for the first would take 6 + 253 + 6 + 13 = 278 bytes for scheme, host, port
  // and suffix, more than the 255 a file name may have.
  const std::string origins[] = {
      "https://" + HostOfLength(kService, 253) + ":65535",
      "https://" + HostOfLength(kService, 253) + ".",
      "https://" + HostOfLength(kService, 200),
      "https://" + HostOfLength(kService, 200) + ":8443",
  };
  engine::SessionStorageDatabase database(dir_ / "Session Storage");
  {
    auto local = std::make_shared<DOMStorageNamespace>(dir_);
    // With 100 characters of persistent id, even the 200-byte hosts would give readable names of
    // over 300 bytes.
    auto session = std::make_shared<DOMStorageNamespace>(7, std::string(100, 'p'), &database);
    for (const std::string& origin : origins) {
      ASSERT_TRUE(local->OpenStorageArea(Url(origin))->SetItem("k", origin));
      ASSERT_TRUE(session->OpenStorageArea(Url(origin))->SetItem("k", origin));
    }
  }
  auto local = std::make_shared<DOMStorageNamespace>(dir_);
  auto session = std::make_shared<DOMStorageNamespace>(8, std::string(100, 'p'), &database);
  for (const std::string& origin : origins) {
    SCOPED_TRACE(origin);
    EXPECT_EQ(local->OpenStorageArea(Url(origin))->GetItem("k"), origin);
    EXPECT_EQ(session->OpenStorageArea(Url(origin))->GetItem("k"), origin);
  }
  // The trailing dot and the port keep the four origins apart.
  EXPECT_EQ(Files(dir_).size(), 4 + 1 + 4u);
  for (const fs::path& file : Files(dir_)) {
    EXPECT_LE(file.filename().string().size(), engine::kMaxStorageFileNameLength) << file;
  }
  // A failed save would be logged. The check comes after the reads, so it also covers the writes
  // made when the first two namespaces were destroyed.
  EXPECT_EQ(log, std::vector<std::string>());
  // The sink refers to the local `log`, so it has to be replaced before the test returns.
  engine::SetLogSink(std::move(previous));
}

// Names are the readable identifier up to the limit and a digest beyond it, so
// files that earlier builds wrote under readable names are still found.
TEST(StorageFile, FileNames) {
  // 13 is the length of ".localstorage", so this stem gives a name of exactly the permitted
  // length. One more letter switches to the digest, 64 hex digits plus the suffix. The expected
  // digest belongs to a stem of that length, so a new limit needs a new digest.
  const std::string at_limit(engine::kMaxStorageFileNameLength - 13, 'a');
  struct Case {
    std::string stem;
    std::string name;
  } const cases[] = {
      {"https_www.example.org_0", "https_www.example.org_0.localstorage"},
      {at_limit, at_limit + ".localstorage"},
      // SHA-256 of the stem.
      {at_limit + "a", "1b60ca03d5e6131d14fc80a98fac52477eae68b1e49a0a61bea861da6fd488a3.localstorage"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stem.size());
    EXPECT_EQ(engine::StorageFileName(c.stem, ".localstorage"), c.name);
  }
  EXPECT_NE(engine::StorageFileName(at_limit + "a", ".x"), engine::StorageFileName(at_limit + "b", ".x"));
  // A temporary file's name is longer by its suffix and must also fit the 255 bytes that common
  // file systems allow.
  EXPECT_LE(engine::kMaxStorageFileNameLength + engine::kTemporaryFileNameSuffixLength, 255u);
}

TEST_F(WebStorage, ReadableFileOfAnEarlierBuildIsRead) {
  // An ofstream does not create missing folders, and SetUp leaves none.
  fs::create_directories(dir_);
  {
    std::ofstream out(dir_ / ("https_www." + kService + "_0.localstorage"), std::ios::binary);
    out << engine::SerializeStorageFile({{"vorlan-desktop-config", "{}"}});
  }
  auto storage = std::make_shared<DOMStorageNamespace>(dir_);
  EXPECT_EQ(storage->OpenStorageArea(Url("https://www." + kService))->GetItem("vorlan-desktop-config"), "{}");
}

TEST(StorageFile, RoundTripAndRefusals) {
  // Covers an empty key with an empty value, and a value with a NUL inside; the explicit length 2
  // keeps the string from ending at that NUL.
  engine::StorageMap map = {{"", ""}, {"a", std::string("\0b", 2)}, {"vorlan-desktop-config", "{\"x\":1}"}};
  std::string bytes = engine::SerializeStorageFile(map);
  EXPECT_EQ(engine::ParseStorageFile(bytes), map);
  // Bytes left over after the last entry are refused, not ignored.
  EXPECT_FALSE(engine::ParseStorageFile(bytes + "x"));
  std::string huge_count = bytes;
  // The offset depends on the layout that SerializeStorageFile writes, so a change of layout has
  // to move it.
  huge_count[12] = '\xff';
  EXPECT_FALSE(engine::ParseStorageFile(huge_count));
  // Swaps the first eight bytes for eight others, so the length and the remaining content stay the
  // same and only the opening bytes can cause the refusal.
  EXPECT_FALSE(engine::ParseStorageFile("VORLANDT" + bytes.substr(8)));
}

// With an even quota the two halves fill it by themselves, and the one-letter keys bring the total
// to two bytes over, so the second item is refused. Replacing "a" passes only because its old
// value is taken off first, and removing it makes room for "b".
TEST(StorageFile, AreaQuota) {
  engine::DOMStorageArea area(Url("https://example.org"), fs::path());
  std::string half(engine::kPerStorageAreaQuota / 2, 'x');
  EXPECT_TRUE(area.SetItem("a", half));
  EXPECT_FALSE(area.SetItem("b", half));
  EXPECT_TRUE(area.SetItem("a", half + "y"));  // replacing counts the old value out
  EXPECT_TRUE(area.RemoveItem("a"));
  EXPECT_TRUE(area.SetItem("b", half));
}

}  // namespace
