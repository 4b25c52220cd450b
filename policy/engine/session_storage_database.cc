#include "policy/engine/session_storage_database.h"

#include <system_error>

#include "policy/engine/dom_storage_area.h"

namespace engine {

SessionStorageDatabase::SessionStorageDatabase(std::filesystem::path directory) : directory_(std::move(directory)) {}

std::filesystem::path SessionStorageDatabase::AreaPath(std::string_view persistent_namespace_id,
                                                       const Url& origin) const {
  return directory_ / (EscapeForFileName(persistent_namespace_id) + "_" + OriginIdentifier(origin) +
                       ".sessionstorage");
}

StorageMap SessionStorageDatabase::ReadArea(std::string_view persistent_namespace_id, const Url& origin) const {
  return ReadStorageFile(AreaPath(persistent_namespace_id, origin));
}

bool SessionStorageDatabase::CommitArea(std::string_view persistent_namespace_id, const Url& origin,
                                        const StorageMap& map) {
  std::error_code error;
  std::filesystem::create_directories(directory_, error);
  return WriteStorageFile(AreaPath(persistent_namespace_id, origin), map);
}

}  // namespace engine
