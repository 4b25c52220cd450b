/*
 * Maps a session namespace and an origin to one file in the directory and moves whole areas in and
 * out of it. Reading and committing build the path through AreaPath, so both reach the same file.
 */
#include "policy/engine/session_storage_database.h"

#include <system_error>

#include "policy/engine/dom_storage_area.h"

namespace engine {

SessionStorageDatabase::SessionStorageDatabase(std::filesystem::path directory) : directory_(std::move(directory)) {}

std::filesystem::path SessionStorageDatabase::AreaPath(std::string_view persistent_namespace_id,
                                                       const Url& origin) const {
  // Escaping turns any "_" in the id into a percent sequence, so the first "_" in the stem is the
  // separator and ids cannot run into origins.
  return directory_ /
         StorageFileName(EscapeForFileName(persistent_namespace_id) + "_" + OriginIdentifier(origin), ".sessionstorage");
}

StorageMap SessionStorageDatabase::ReadArea(std::string_view persistent_namespace_id, const Url& origin) const {
  std::filesystem::path path = AreaPath(persistent_namespace_id, origin);
  // Despite the const, this deletes leftover files on disk.
  RemoveTemporaryFiles(path);
  return ReadStorageFile(path);
}

bool SessionStorageDatabase::CommitArea(std::string_view persistent_namespace_id, const Url& origin,
                                        const StorageMap& map, std::string* error) {
  std::error_code ignored;  // a missing directory makes the write fail, with its reason
  std::filesystem::create_directories(directory_, ignored);
  return WriteStorageFile(AreaPath(persistent_namespace_id, origin), map, error);
}

}  // namespace engine
