#pragma once
// The sandbox: the self-restriction step and the re-run of a command line under bubblewrap.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "main.h"

namespace qel {

struct SandboxStatus {
    std::string text;
    std::optional<std::string> error;
};

}  // namespace qel

namespace qel::bwrap {

// qel restricts nothing of its own; the status says so and names the command that runs in a
// sandbox, `qel COMMAND --bwrap`.
SandboxStatus restrict_self(std::string_view command);
// The running program's own file; none when the system does not say.
std::optional<std::filesystem::path> program_file();
// Runs the forwarded command line again inside bubblewrap and gives the inner run's status.
CommandResult rerun(const std::vector<std::string>& forwarded, const Args& args,
                    const std::filesystem::path& working_folder);
// The bubblewrap argument list, beginning with "bwrap", that runs `program` with `forwarded`.
std::vector<std::string> bwrap_command(const std::filesystem::path& program, const std::filesystem::path& project,
                                       const std::filesystem::path& start, std::span<const std::string> forwarded,
                                       bool share_network);
// The words quoted for a POSIX shell, lines broken before long options.
std::string shell_quote_command(std::span<const std::string> words);
// The first regular bwrap on PATH, as an absolute path.
std::optional<std::filesystem::path> find_bwrap();

}  // namespace qel::bwrap
