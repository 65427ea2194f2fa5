#pragma once
// A temporary project that one `qel util` tool runs on, through the program.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "program_run.h"
#include "temp_folder.h"

namespace qel::test_support {

class UtilToolTest : public ::testing::Test {
protected:
    explicit UtilToolTest(std::string tool) : tool_(std::move(tool)) {}

    // `qel util TOOL WORDS...` in `folder`; `environment` and `shell_setup` as for run_program.
    Outcome run_in(const std::filesystem::path& folder, std::vector<std::string> words,
                   const std::vector<std::pair<std::string, std::string>>& environment = {},
                   const std::string& shell_setup = "") {
        words.insert(words.begin(), {"util", tool_});
        return run_program(words, folder, captures.path(), environment, shell_setup);
    }
    Outcome run_tool(std::vector<std::string> words, const std::vector<std::pair<std::string, std::string>>& environment = {},
                     const std::string& shell_setup = "") {
        return run_in(project.path(), std::move(words), environment, shell_setup);
    }
    std::string read(const std::string& relative) const { return read_all(project.path() / relative); }
    bool exists(const std::string& relative) const { return std::filesystem::exists(project.path() / relative); }

    TempFolder project;
    TempFolder captures;

private:
    std::string tool_;
};

}  // namespace qel::test_support
