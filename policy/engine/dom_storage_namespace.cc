/*
 * Hands out storage areas by origin and counts how often each is open, so that openers of one
 * origin share one object. The first open creates the area and the last close destroys it. An
 * alias holds no areas of its own: opening, closing and lookup go to the namespace at the end of
 * its alias chain, which the alias keeps alive through a shared pointer.
 */
#include "policy/engine/dom_storage_namespace.h"

#include "policy/disk_backed_storage.h"

namespace engine {

DOMStorageNamespace::DOMStorageNamespace(std::filesystem::path directory)
    : namespace_id_(kLocalStorageNamespaceId), directory_(std::move(directory)) {}

DOMStorageNamespace::DOMStorageNamespace(int64_t namespace_id, std::string persistent_namespace_id,
                                         SessionStorageDatabase* database)
    : namespace_id_(namespace_id),
      persistent_namespace_id_(std::move(persistent_namespace_id)),
      session_storage_database_(database) {}

DOMStorageNamespace::DOMStorageNamespace(int64_t namespace_id, std::shared_ptr<DOMStorageNamespace> alias_master)
    : namespace_id_(namespace_id), alias_master_(std::move(alias_master)) {}

DOMStorageNamespace::~DOMStorageNamespace() = default;

DOMStorageNamespace* DOMStorageNamespace::AliasTarget() const {
  const DOMStorageNamespace* target = this;
  while (target->alias_master_) target = target->alias_master_.get();
  return const_cast<DOMStorageNamespace*>(target);
}

// shared_from_this() needs this namespace to be owned by a shared_ptr already. The aliasing
// constructor is private, which rules out make_shared.
std::shared_ptr<DOMStorageNamespace> DOMStorageNamespace::CreateAlias(int64_t alias_namespace_id) {
  return std::shared_ptr<DOMStorageNamespace>(new DOMStorageNamespace(alias_namespace_id, shared_from_this()));
}

DOMStorageArea* DOMStorageNamespace::OpenStorageArea(const Url& origin) {
  if (alias_master_) return AliasTarget()->OpenStorageArea(origin);
  Url canonical_origin = origin.GetOrigin();
  if (!canonical_origin.is_valid()) return nullptr;
  // Inserts an empty holder for an origin that has none, so a null area below means a first open.
  AreaHolder& holder = areas_[canonical_origin.spec()];
  if (holder.area) {
    ++holder.open_count;
    return holder.area.get();
  }
  // Only the service and the application's own pages keep Web Storage across
  // restarts; every other origin's lasts as long as the browser process.
  bool disk_backed = policy::IsDiskBackedOrigin(canonical_origin);
  if (namespace_id_ == kLocalStorageNamespaceId) {
    holder.area = std::make_unique<DOMStorageArea>(canonical_origin,
                                                   disk_backed ? directory_ : std::filesystem::path());
  } else {
    holder.area = std::make_unique<DOMStorageArea>(namespace_id_, persistent_namespace_id_, canonical_origin,
                                                   disk_backed ? session_storage_database_ : nullptr);
  }
  holder.open_count = 1;
  return holder.area.get();
}

// Finds the area by address and ignores one that is not held here. Two opens need two closes; the
// second destroys the area, and pointers to it dangle.
void DOMStorageNamespace::CloseStorageArea(DOMStorageArea* area) {
  if (alias_master_) return AliasTarget()->CloseStorageArea(area);
  for (auto it = areas_.begin(); it != areas_.end(); ++it) {
    if (it->second.area.get() == area) {
      if (--it->second.open_count == 0) areas_.erase(it);
      return;
    }
  }
}

// Leaves the open count alone, so a caller must not pair this with CloseStorageArea.
DOMStorageArea* DOMStorageNamespace::GetOpenStorageArea(const Url& origin) const {
  const DOMStorageNamespace* master = AliasTarget();
  auto it = master->areas_.find(origin.GetOrigin().spec());
  return it == master->areas_.end() ? nullptr : it->second.area.get();
}

}  // namespace engine
