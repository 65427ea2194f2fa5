// A table's keys from the root, shared between a table and the tables below it, so that making a
// table one level deeper costs one node whatever the depth.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "toml/toml.h"

namespace toml {

struct KeyPath {
  std::shared_ptr<const KeyPath> parent;
  SharedString key;
  std::size_t size = 0;
};

using KeyPathPtr = std::shared_ptr<const KeyPath>;

inline std::size_t path_size(const KeyPathPtr& path) { return path ? path->size : 0; }

inline KeyPathPtr extend_path(const KeyPathPtr& path, SharedString key) {
  return std::make_shared<const KeyPath>(KeyPath{path, std::move(key), path_size(path) + 1});
}

// The keys from position `from` on.
inline std::vector<std::string> path_keys(const KeyPathPtr& path, std::size_t from = 0) {
  std::vector<std::string> keys(path_size(path) - from);
  for (const KeyPath* node = path.get(); node != nullptr && node->size > from; node = node->parent.get()) {
    keys[node->size - from - 1] = node->key.get();
  }
  return keys;
}

}  // namespace toml
