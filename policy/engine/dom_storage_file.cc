#include "policy/engine/dom_storage_file.h"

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

bool WriteStorageFile(const std::filesystem::path& path, const StorageMap& map) {
  std::error_code error;
  if (map.empty()) {
    std::filesystem::remove(path, error);
    return !error;
  }
  std::filesystem::path temporary = path;
  temporary += ".tmp";
  {
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    std::string bytes = SerializeStorageFile(map);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!file.flush()) return false;
  }
  std::filesystem::rename(temporary, path, error);
  return !error;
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
