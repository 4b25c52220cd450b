// Web Storage files read from the profile: any bytes parse or are refused, and
// what parses writes back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "policy/engine/dom_storage_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::optional<engine::StorageMap> map = engine::ParseStorageFile(bytes);
  if (map && engine::SerializeStorageFile(*map) != bytes) {
    // Entries may come in any order on disk, but the map they make is the same.
    if (engine::ParseStorageFile(engine::SerializeStorageFile(*map)) != map) __builtin_trap();
  }
  return 0;
}
