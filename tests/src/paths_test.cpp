#include "paths.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace qel {
namespace {

class Paths : public testing::Test {
protected:
    void SetUp() override {
        paths::set_working_folder("/work/site");
        if (const char* home = std::getenv("HOME")) saved_home_ = home;
    }
    void TearDown() override {
        paths::set_working_folder(".");
        if (saved_home_) {
            setenv("HOME", saved_home_->c_str(), 1);
        } else {
            unsetenv("HOME");
        }
    }
    std::optional<std::string> saved_home_;
};

TEST_F(Paths, RelativeDisplay) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"/work/site/content/a/index.md", "content/a/index.md"},
        {"/work/site", "."},
        {"/work/site/", "."},
        {"/work/other/x", "../other/x"},
        {"/x", "../../x"},
        {"/work/site2/x", "../site2/x"},
        {"/work//site/./a", "a"},
        {"content/a", "content/a"},
        {"../content/../a", "../content/../a"},
    };
    for (const auto& [path, shown] : cases) EXPECT_EQ(paths::relative_display(path), shown) << path;
    EXPECT_EQ(paths::relative_display("/work/site/\xFF.md"), "\uFFFD.md");
    paths::set_working_folder(".");
    EXPECT_EQ(paths::relative_display("/work/site/a"), "/work/site/a");
}

TEST_F(Paths, FolderDisplay) {
    EXPECT_EQ(paths::folder_display("/work/site"), "./");
    EXPECT_EQ(paths::folder_display("/work/site/public"), "public/");
    EXPECT_EQ(paths::folder_display("public/"), "public/");
    EXPECT_EQ(paths::folder_display("/work/other"), "../other/");
}

TEST_F(Paths, SlashPath) {
    EXPECT_EQ(paths::slash_path("/work/site/content", "/work/site/content/blog/post/index.md"), "blog/post/index.md");
    EXPECT_EQ(paths::slash_path("/work/site/content", "/work/site/content"), "");
    EXPECT_EQ(paths::slash_path("/work/site/content", "/work/site/contents/a"), "/work/site/contents/a");
    EXPECT_EQ(paths::slash_path("content", "content/./a//b"), "a/b");
}

TEST_F(Paths, HomeDisplay) {
    setenv("HOME", "/home/u", 1);
    EXPECT_EQ(paths::home_display("/home/u"), "~");
    EXPECT_EQ(paths::home_display("/home/u/sites/blog"), "~/sites/blog");
    EXPECT_EQ(paths::home_display("/home/user2/x"), "/home/user2/x");
    EXPECT_EQ(paths::home_display("blog"), "/work/site/blog");
    setenv("HOME", "/work", 1);
    EXPECT_EQ(paths::home_display("blog"), "~/site/blog");
    for (const char* home : {"", "/"}) {
        setenv("HOME", home, 1);
        EXPECT_EQ(paths::home_display("/home/u/x"), "/home/u/x");
    }
    unsetenv("HOME");
    EXPECT_EQ(paths::home_display("/home/u/x"), "/home/u/x");
}

TEST_F(Paths, ShellQuotePath) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"my-site/index.md", "my-site/index.md"},
        {"My Site", "'My Site'"},
        {"it's", "'it'\\''s'"},
        {"~/My Site", "~/'My Site'"},
        {"~/blog", "~/blog"},
        {"~", "'~'"},
        {"caf\u00e9", "'caf\u00e9'"},
        {"", ""},
        {"$HOME", "'$HOME'"},
    };
    for (const auto& [text, quoted] : cases) EXPECT_EQ(paths::shell_quote_path(text), quoted) << text;
    EXPECT_EQ(paths::shell_quoted_display_path("/work/site/My Site"), "'My Site'");
}

}  // namespace
}  // namespace qel
