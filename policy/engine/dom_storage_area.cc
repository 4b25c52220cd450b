/*
 * Holds an origin's pairs in a map that is loaded whole at construction and serves the reads.
 * Changes touch only the map, its byte count and a dirty flag. Commit then writes the whole map to
 * the file or the session database and keeps the flag set if that fails, so a later call tries
 * again.
 */
#include "policy/engine/dom_storage_area.h"

#include <iterator>
#include <system_error>

#include "policy/engine/logging.h"
#include "policy/engine/session_storage_database.h"

namespace engine {
namespace {

size_t BytesUsed(const StorageMap& map) {
  size_t total = 0;
  for (const auto& [key, value] : map) total += key.size() + value.size();
  return total;
}

}  // namespace

// Escaping turns "_" into "%5F", so the underscores between the parts cannot be confused with one
// inside a part.
std::string OriginIdentifier(const Url& origin) {
  int port = origin.port() >= 0 ? origin.port() : 0;
  return EscapeForFileName(origin.scheme()) + "_" + EscapeForFileName(origin.host()) + "_" + std::to_string(port);
}

DOMStorageArea::DOMStorageArea(const Url& origin, const std::filesystem::path& directory)
    : namespace_id_(0), origin_(origin) {
  if (directory.empty()) return;
  std::error_code error;
  std::filesystem::create_directories(directory, error);
  backing_file_ = directory / StorageFileName(OriginIdentifier(origin_), ".localstorage");
  RemoveTemporaryFiles(backing_file_);
  map_ = ReadStorageFile(backing_file_);
  bytes_used_ = BytesUsed(map_);
}

DOMStorageArea::DOMStorageArea(int64_t namespace_id, std::string persistent_namespace_id, const Url& origin,
                               SessionStorageDatabase* database)
    : namespace_id_(namespace_id),
      persistent_namespace_id_(std::move(persistent_namespace_id)),
      origin_(origin),
      session_database_(database) {
  if (session_database_) {
    map_ = session_database_->ReadArea(persistent_namespace_id_, origin_);
    bytes_used_ = BytesUsed(map_);
  }
}

// Unsaved changes are written here, so a session database must outlive its areas.
DOMStorageArea::~DOMStorageArea() { Commit(); }

std::optional<std::string> DOMStorageArea::Key(size_t index) const {
  if (index >= map_.size()) return std::nullopt;
  return std::next(map_.begin(), static_cast<std::ptrdiff_t>(index))->first;
}

std::optional<std::string> DOMStorageArea::GetItem(std::string_view key) const {
  auto it = map_.find(std::string(key));
  if (it == map_.end()) return std::nullopt;
  return it->second;
}

bool DOMStorageArea::SetItem(std::string_view key, std::string_view value) {
  auto it = map_.find(std::string(key));
  size_t old_size = it == map_.end() ? 0 : key.size() + it->second.size();
  // The old entry is taken off before the new one is added. With 10 bytes used, changing "a" from
  // 3 to 5 bytes gives 10 - 4 + 1 + 5 = 12. A refusal leaves the old value in place.
  size_t new_total = bytes_used_ - old_size + key.size() + value.size();
  if (new_total > kPerStorageAreaQuota) return false;
  map_[std::string(key)] = std::string(value);
  bytes_used_ = new_total;
  dirty_ = true;
  return true;
}

bool DOMStorageArea::RemoveItem(std::string_view key) {
  auto it = map_.find(std::string(key));
  if (it == map_.end()) return false;
  // Must come before the erase, which invalidates `it`.
  bytes_used_ -= it->first.size() + it->second.size();
  map_.erase(it);
  dirty_ = true;
  return true;
}

bool DOMStorageArea::Clear() {
  if (map_.empty()) return false;
  map_.clear();
  bytes_used_ = 0;
  dirty_ = true;
  return true;
}

void DOMStorageArea::Commit() {
  if (!dirty_) return;
  std::string error;
  if (!backing_file_.empty()) {
    // For a cleared area the map is empty, and WriteStorageFile removes the file instead of
    // writing one.
    dirty_ = !WriteStorageFile(backing_file_, map_, &error);
  } else if (session_database_) {
    dirty_ = !session_database_->CommitArea(persistent_namespace_id_, origin_, map_, &error);
  } else {
    dirty_ = false;
  }
  // The page goes on with its data in memory, which a restart would lose: that
  // must show in the log, always, not only at some verbosity.
  if (dirty_) VerboseLog(0, "ERROR: Web Storage of " + origin_.spec() + " not saved: " + error);
}

}  // namespace engine
