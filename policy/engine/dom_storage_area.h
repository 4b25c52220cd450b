// One origin's Web Storage in one namespace: a key/value map, either backed by a
// file in the profile or held in memory only. Changes reach the file on Commit
// and when the area goes away; a write that fails is logged at level 0 and
// tried again on the next Commit.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "policy/engine/dom_storage_file.h"
#include "policy/engine/url.h"

namespace engine {

class SessionStorageDatabase;

// "scheme_host_port" of an origin (port 0 for the scheme's default), each part
// escaped for a file name; the only thing of an origin that names its files.
std::string OriginIdentifier(const Url& origin);

class DOMStorageArea {
 public:
  // A local storage area, backed by "<origin identifier>.localstorage" in
  // `directory` (a digest in place of an identifier too long for a file name),
  // or held in memory when `directory` is empty.
  DOMStorageArea(const Url& origin, const std::filesystem::path& directory);
  // A session storage area, backed by `database` or held in memory when it is null.
  DOMStorageArea(int64_t namespace_id, std::string persistent_namespace_id, const Url& origin,
                 SessionStorageDatabase* database);
  ~DOMStorageArea();
  DOMStorageArea(const DOMStorageArea&) = delete;
  DOMStorageArea& operator=(const DOMStorageArea&) = delete;

  size_t Length() const { return map_.size(); }
  std::optional<std::string> Key(size_t index) const;
  std::optional<std::string> GetItem(std::string_view key) const;
  // False when the change would take the area over its quota.
  bool SetItem(std::string_view key, std::string_view value);
  bool RemoveItem(std::string_view key);
  bool Clear();

  void Commit();
  bool is_disk_backed() const { return !backing_file_.empty() || session_database_ != nullptr; }
  int64_t namespace_id() const { return namespace_id_; }

 private:
  int64_t namespace_id_;
  std::string persistent_namespace_id_;
  Url origin_;
  std::filesystem::path backing_file_;
  SessionStorageDatabase* session_database_ = nullptr;
  StorageMap map_;
  size_t bytes_used_ = 0;
  bool dirty_ = false;
};

}  // namespace engine
