/*
 * A gtest fixture that gives each test a temporary home folder with a site project inside it, plus
 * a separate folder for captured output. qel runs the built program with HOME set to that home, in
 * site unless another folder is given. write and read take paths relative to site.
 */
#pragma once
// A project folder at HOME/site that tests run the built program in.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "program_run.h"
#include "temp_folder.h"

namespace qel::test_support {

class CommandProject : public testing::Test {
protected:
    void SetUp() override { std::filesystem::create_directories(site_); }

    Outcome qel(const std::vector<std::string>& words, const std::filesystem::path& folder) {
        return run_program(words, folder, captures_.path(), {{"HOME", home_.path().string()}});
    }
    Outcome qel(const std::vector<std::string>& words) { return qel(words, site_); }

    void write(const std::string& relative, const std::string& text) const {
        home_.write(std::filesystem::path("site") / relative, text);
    }
    std::string read(const std::string& relative) const { return read_all(site_ / relative); }

    TempFolder home_;
    TempFolder captures_;
    // site_ is declared after home_, so home_ is already built when this initializer runs.
    std::filesystem::path site_ = home_.path() / "site";
};

}  // namespace qel::test_support
