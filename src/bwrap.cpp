#include "bwrap.h"

namespace qel::bwrap {

SandboxStatus restrict_self() { return {"none (Landlock is Linux only)", std::nullopt}; }

CommandResult rerun(const std::vector<std::string>&, const Args&) { return main::not_built_yet("--bwrap"); }

}  // namespace qel::bwrap
