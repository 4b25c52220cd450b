// The file that holds one Web Storage area on disk: the magic "VORLANDS", a
// 32-bit version, a 32-bit entry count, then per entry a 32-bit key length, the
// key, a 32-bit value length and the value (integers little-endian).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace engine {

using StorageMap = std::map<std::string, std::string>;

// Keys and values of one area may not exceed this many bytes together.
inline constexpr size_t kPerStorageAreaQuota = 10 * 1024 * 1024;

// Empty when the bytes are not a well-formed storage file.
std::optional<StorageMap> ParseStorageFile(std::string_view bytes);
std::string SerializeStorageFile(const StorageMap& map);

// A missing file reads as an empty map; a damaged or oversized one too, as a
// storage area starts afresh rather than failing the page.
StorageMap ReadStorageFile(const std::filesystem::path& path);
// Replaces the file in one step (write aside, then rename); an empty map removes it.
bool WriteStorageFile(const std::filesystem::path& path, const StorageMap& map);

// A file-name part made of [a-z0-9.-] only; every other byte becomes "%XX", so
// distinct inputs stay distinct and nothing can name another directory.
std::string EscapeForFileName(std::string_view text);

}  // namespace engine
