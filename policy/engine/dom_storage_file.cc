#include "policy/engine/dom_storage_file.h"

#include <fcntl.h>
#include <openssl/sha.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

namespace engine {
namespace {

constexpr std::string_view kMagic = "VORLANDS";
constexpr uint32_t kVersion = 1;
// Header, the content, and a length pair per entry (at most one entry per byte of
// content, plus the empty key).
constexpr size_t kMaxFileSize = 16 + kPerStorageAreaQuota + 8 * (kPerStorageAreaQuota + 1);

void AppendU32(std::string* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

bool ReadU32(std::string_view* in, uint32_t* v) {
  if (in->size() < 4) return false;
  *v = 0;
  for (int i = 0; i < 4; ++i) *v |= static_cast<uint32_t>(static_cast<unsigned char>((*in)[i])) << (8 * i);
  in->remove_prefix(4);
  return true;
}

bool ReadBytes(std::string_view* in, std::string* out) {
  uint32_t length = 0;
  if (!ReadU32(in, &length) || length > in->size()) return false;
  out->assign(in->data(), length);
  in->remove_prefix(length);
  return true;
}

// Temporary files are "<file name>.tmp-XXXXXX"; files of an older build were
// "<file name>.tmp". Both start with this.
std::string TemporaryFilePrefix(const std::filesystem::path& path) { return path.filename().string() + ".tmp"; }

bool Fail(std::string* error, std::string_view step, const std::string& file) {
  int saved_errno = errno;
  if (error) *error = std::string(step) + " " + file + ": " + std::strerror(saved_errno);
  return false;
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// A rename or removal lasts through a power loss only once its directory is synced.
bool SyncDirectory(const std::string& directory, std::string* error) {
  int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Fail(error, "open directory", directory);
  if (fsync(fd) != 0) {
    Fail(error, "sync directory", directory);
    close(fd);
    return false;
  }
  if (close(fd) != 0) return Fail(error, "close directory", directory);
  return true;
}

// Writes `bytes` to a new temporary file beside `path` and renames it over `path`.
// `temporary_removed` tells that the file vanished before the rename.
bool ReplaceThroughTemporaryFile(const std::filesystem::path& path, std::string_view bytes, std::string* error,
                                 bool* temporary_removed) {
  // A name of its own for every write: two writers on one profile never write
  // into the same temporary file.
  std::string temporary = (path.parent_path() / TemporaryFilePrefix(path)).string() + "-XXXXXX";
  int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return Fail(error, "create", temporary);
  // Held while the file is written, so that RemoveTemporaryFiles leaves it alone.
  bool ok = flock(fd, LOCK_EX) == 0 || Fail(error, "lock", temporary);
  ok = ok && (WriteAll(fd, bytes) || Fail(error, "write", temporary));
  ok = ok && (fsync(fd) == 0 || Fail(error, "sync", temporary));
  // Closing can report a failed write-back of the file system; it is a failure too.
  if (close(fd) != 0 && ok) ok = Fail(error, "close", temporary);
  if (ok && rename(temporary.c_str(), path.c_str()) != 0) {
    *temporary_removed = errno == ENOENT;
    ok = Fail(error, "rename", temporary);
  }
  if (!ok) unlink(temporary.c_str());
  return ok;
}

}  // namespace

std::optional<StorageMap> ParseStorageFile(std::string_view bytes) {
  if (bytes.size() > kMaxFileSize || bytes.substr(0, kMagic.size()) != kMagic) return std::nullopt;
  bytes.remove_prefix(kMagic.size());
  uint32_t version = 0, count = 0;
  if (!ReadU32(&bytes, &version) || version != kVersion || !ReadU32(&bytes, &count)) return std::nullopt;
  StorageMap map;
  size_t total = 0;
  for (uint32_t i = 0; i < count; ++i) {
    std::string key, value;
    if (!ReadBytes(&bytes, &key) || !ReadBytes(&bytes, &value)) return std::nullopt;
    total += key.size() + value.size();
    if (total > kPerStorageAreaQuota || !map.emplace(std::move(key), std::move(value)).second) return std::nullopt;
  }
  if (!bytes.empty()) return std::nullopt;
  return map;
}

std::string SerializeStorageFile(const StorageMap& map) {
  std::string out(kMagic);
  AppendU32(&out, kVersion);
  AppendU32(&out, static_cast<uint32_t>(map.size()));
  for (const auto& [key, value] : map) {
    AppendU32(&out, static_cast<uint32_t>(key.size()));
    out += key;
    AppendU32(&out, static_cast<uint32_t>(value.size()));
    out += value;
  }
  return out;
}

StorageMap ReadStorageFile(const std::filesystem::path& path) {
  std::error_code error;
  auto size = std::filesystem::file_size(path, error);
  if (error || size > kMaxFileSize) return {};
  std::ifstream file(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return ParseStorageFile(bytes).value_or(StorageMap());
}

std::string StorageFileName(std::string_view stem, std::string_view extension) {
  if (stem.size() + extension.size() <= kMaxStorageFileNameLength) return std::string(stem) + std::string(extension);
  static constexpr char kHex[] = "0123456789abcdef";
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(stem.data()), stem.size(), digest);
  std::string name;
  for (unsigned char byte : digest) {
    name.push_back(kHex[byte >> 4]);
    name.push_back(kHex[byte & 15]);
  }
  return name + std::string(extension);
}

void RemoveTemporaryFiles(const std::filesystem::path& path) {
  std::string prefix = TemporaryFilePrefix(path);
  std::error_code error;
  std::filesystem::directory_iterator it(path.parent_path().empty() ? "." : path.parent_path(), error);
  for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    const std::filesystem::path& file = it->path();
    if (file.filename().string().compare(0, prefix.size(), prefix) != 0) continue;
    int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) continue;
    // A writer, in this process or another, holds its file locked while writing it.
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) unlink(file.c_str());
    close(fd);
  }
}

bool WriteStorageFile(const std::filesystem::path& path, const StorageMap& map, std::string* error) {
  std::string directory = path.parent_path().empty() ? "." : path.parent_path().string();
  if (map.empty()) {
    if (unlink(path.c_str()) != 0) return errno == ENOENT || Fail(error, "remove", path.string());
    return SyncDirectory(directory, error);
  }
  std::string bytes = SerializeStorageFile(map);
  // Another process that opens the area in the moment between the temporary
  // file's creation and its lock, or its close and its rename, removes it as a
  // leftover; the write then starts afresh.
  constexpr int kAttempts = 3;
  for (int attempt = 1;; ++attempt) {
    bool temporary_removed = false;
    if (ReplaceThroughTemporaryFile(path, bytes, error, &temporary_removed)) break;
    if (!temporary_removed || attempt == kAttempts) return false;
  }
  return SyncDirectory(directory, error);
}

std::string EscapeForFileName(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

}  // namespace engine
