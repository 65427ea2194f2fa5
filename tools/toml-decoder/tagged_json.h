// The tagged JSON of the toml-test protocol: every value as {"type": ..., "value": text}.
#pragma once

#include <nlohmann/json.hpp>

#include "toml/toml.h"

namespace toml {

nlohmann::json tagged_json(const Table& table);

}  // namespace toml
