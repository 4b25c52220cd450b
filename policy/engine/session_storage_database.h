// Where session storage areas of disk-backed origins live: one file per
// namespace and origin in one directory of the profile.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "policy/engine/dom_storage_file.h"
#include "policy/engine/url.h"

namespace engine {

class SessionStorageDatabase {
 public:
  explicit SessionStorageDatabase(std::filesystem::path directory);

  // Opening an area: removes what writes cut short left, then reads it.
  StorageMap ReadArea(std::string_view persistent_namespace_id, const Url& origin) const;
  // False with the reason in `error` when the area could not be written.
  bool CommitArea(std::string_view persistent_namespace_id, const Url& origin, const StorageMap& map,
                  std::string* error);

 private:
  std::filesystem::path AreaPath(std::string_view persistent_namespace_id, const Url& origin) const;

  std::filesystem::path directory_;
};

}  // namespace engine
