#include "utils.h"

namespace qel::utils {

CommandResult cmd_completion(const UtilRun&) { return main::not_built_yet("util completion"); }

CommandResult cmd_micro(const UtilRun&) { return main::not_built_yet("util micro"); }

}  // namespace qel::utils
