#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "toml/toml.h"

namespace toml {

// A node of a KeyPathPtr: the last key and the path before it.
struct KeyPath : RefCount {
  std::uint32_t size = 0;
  KeyPathPtr parent;
  SharedString key;
};

inline std::size_t path_size(const KeyPathPtr& path) { return path.get() != nullptr ? path->size : 0; }

inline KeyPathPtr extend_path(const KeyPathPtr& path, SharedString key) { return path.extended(std::move(key)); }

// The keys from position `from` on.
inline std::vector<std::string> path_keys(const KeyPathPtr& path, std::size_t from = 0) {
  std::vector<std::string> keys(path_size(path) - from);
  for (const KeyPath* node = path.get(); node != nullptr && node->size > from; node = node->parent.get()) {
    keys[node->size - from - 1] = node->key.get();
  }
  return keys;
}

}  // namespace toml
