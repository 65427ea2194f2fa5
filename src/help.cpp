#include "help.h"

namespace qel::help {

CommandResult cmd_help(const std::optional<std::string>&) { return main::not_built_yet("help"); }

std::string dump_all() { return {}; }

}  // namespace qel::help
