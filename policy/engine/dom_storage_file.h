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

// The longest file name that the file systems of a profile take (ext4, XFS,
// Btrfs, tmpfs and NTFS alike).
inline constexpr size_t kMaxFileNameLength = 255;
// What a temporary file adds to the name of the file it replaces: ".tmp-" and
// six characters that make it unique.
inline constexpr size_t kTemporaryFileNameSuffixLength = 11;
inline constexpr size_t kMaxStorageFileNameLength = kMaxFileNameLength - kTemporaryFileNameSuffixLength;

// `stem` followed by `extension` when that fits kMaxStorageFileNameLength;
// otherwise the hexadecimal SHA-256 of `stem` followed by `extension`. Stems
// hold a "_", digests none, so the two forms never name the same file.
std::string StorageFileName(std::string_view stem, std::string_view extension);

// A missing file reads as an empty map; a damaged or oversized one too, as a
// storage area starts afresh rather than failing the page.
StorageMap ReadStorageFile(const std::filesystem::path& path);
// Removes the temporary files that writes of `path` cut short have left, all but
// those that a write in progress holds.
void RemoveTemporaryFiles(const std::filesystem::path& path);
// Replaces the file so that a crash or a power loss leaves the old content or the
// new one: a temporary file of its own beside it, synced, renamed over it, and the
// directory synced. An empty map removes the file. On failure `error` tells the
// step and the reason; a failure before the rename leaves the file as it was.
bool WriteStorageFile(const std::filesystem::path& path, const StorageMap& map, std::string* error);

// A file-name part made of [a-z0-9.-] only; every other byte becomes "%XX", so
// distinct inputs stay distinct and nothing can name another directory.
std::string EscapeForFileName(std::string_view text);

}  // namespace engine
