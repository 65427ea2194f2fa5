/*
 * Stub for `util archive`: answers only with main::not_built_yet.
 */
#include "utils.h"

namespace qel::utils {

CommandResult cmd_archive(const UtilRun&) { return main::not_built_yet("util archive"); }

}  // namespace qel::utils
