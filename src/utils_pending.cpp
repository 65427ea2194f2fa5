#include "utils.h"

namespace qel::utils {

CommandResult cmd_archive(const UtilRun&) { return main::not_built_yet("util archive"); }
CommandResult cmd_vitag(const UtilRun&) { return main::not_built_yet("util vitag"); }
CommandResult cmd_lang(const UtilRun&) { return main::not_built_yet("util lang"); }

}  // namespace qel::utils
