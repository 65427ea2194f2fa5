#include "hugo_veln.h"

namespace qel::hugo_veln {

std::string_view default_tag() { return "post"; }

}  // namespace qel::hugo_veln
