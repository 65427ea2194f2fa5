#pragma once
// The sandbox: the self-restriction step and the re-run of a command line under bubblewrap.

#include <optional>
#include <string>
#include <vector>

#include "main.h"

namespace qel {

struct SandboxStatus {
    std::string text;
    std::optional<std::string> error;
};

}  // namespace qel

namespace qel::bwrap {

// Nothing is restricted on this platform; the status says so.
SandboxStatus restrict_self();
// Runs the whole command line again inside bubblewrap and gives the inner run's status.
CommandResult rerun(const std::vector<std::string>& words, const Args& args);

}  // namespace qel::bwrap
