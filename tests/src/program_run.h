#pragma once
// Runs the built program in a folder and captures what it prints and its exit status.

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "paths.h"

namespace qel::test_support {

struct Outcome {
    std::string out;
    std::string err;
    int status = -1;
};

inline std::string read_all(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// `environment` holds NAME=VALUE pairs set for the run only; `shell_setup` is a shell command
// list run before the program in the same shell (such as limits), ending with ';'.
inline Outcome run_program(const std::vector<std::string>& words, const std::filesystem::path& folder,
                           const std::filesystem::path& captures,
                           const std::vector<std::pair<std::string, std::string>>& environment = {},
                           const std::string& shell_setup = "") {
    std::string command = "cd " + paths::single_quoted(folder.string()) + " && " + shell_setup;
    for (const auto& [name, value] : environment) command.append(" ").append(name).append("=").append(paths::single_quoted(value));
    command.append(" ").append(paths::single_quoted(QEL_BINARY));
    for (const std::string& word : words) command.append(" ").append(paths::single_quoted(word));
    command.append(" >").append(paths::single_quoted((captures / "out").string()));
    command.append(" 2>").append(paths::single_quoted((captures / "err").string()));
    int raw = std::system(command.c_str());
    return {read_all(captures / "out"), read_all(captures / "err"), WIFEXITED(raw) ? WEXITSTATUS(raw) : -1};
}

}  // namespace qel::test_support
