// Template values from JSON text, for tools and tests that feed templates a JSON context.
#pragma once

#include <string_view>

#include "jinja/value.h"

namespace jinja {

// Objects become maps in their written key order, arrays lists; a parse failure is an error of
// the could-not-serialize kind.
Result<Value> value_from_json(std::string_view json);

}  // namespace jinja
