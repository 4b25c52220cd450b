// A set of Web Storage areas, one per origin: the profile's local storage
// (namespace id 0) or one browsing session's session storage. Used on the
// browser's Web Storage task sequence only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "policy/engine/dom_storage_area.h"
#include "policy/engine/url.h"

namespace engine {

class SessionStorageDatabase;

class DOMStorageNamespace : public std::enable_shared_from_this<DOMStorageNamespace> {
 public:
  static constexpr int64_t kLocalStorageNamespaceId = 0;

  // Local storage; disk-backed areas keep their files in `directory`.
  explicit DOMStorageNamespace(std::filesystem::path directory);
  // Session storage; disk-backed areas live in `database` (which may be null).
  DOMStorageNamespace(int64_t namespace_id, std::string persistent_namespace_id, SessionStorageDatabase* database);
  ~DOMStorageNamespace();

  // A namespace under another id that opens this one's areas.
  std::shared_ptr<DOMStorageNamespace> CreateAlias(int64_t alias_namespace_id);

  // The origin's area, opened once more; null for a URL without an origin.
  DOMStorageArea* OpenStorageArea(const Url& origin);
  // Drops the area when it was closed as often as opened.
  void CloseStorageArea(DOMStorageArea* area);
  DOMStorageArea* GetOpenStorageArea(const Url& origin) const;

  int64_t namespace_id() const { return namespace_id_; }

 private:
  struct AreaHolder {
    std::unique_ptr<DOMStorageArea> area;
    int open_count = 0;
  };

  DOMStorageNamespace(int64_t namespace_id, std::shared_ptr<DOMStorageNamespace> alias_master);
  // The namespace at the end of the alias chain; this one when it is no alias.
  DOMStorageNamespace* AliasTarget() const;

  int64_t namespace_id_;
  std::string persistent_namespace_id_;
  std::filesystem::path directory_;
  SessionStorageDatabase* session_storage_database_ = nullptr;
  std::shared_ptr<DOMStorageNamespace> alias_master_;
  std::map<std::string, AreaHolder> areas_;  // by origin
};

}  // namespace engine
