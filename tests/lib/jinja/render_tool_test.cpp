// jinja-render: renders one template of a folder with a JSON context, or reports the error.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

struct ToolRun {
  int status;
  std::string out;
};

ToolRun run_tool(const fs::path& dir, const std::string& name) {
  // The trailing 2>&1 merges stderr into the pipe, so error reports land in out alongside rendered
  // output.
  std::string command = std::string(QEL_BINARY_DIR) + "/lib/jinja/jinja-render " + dir.string() + " " + name + " " +
                        (dir / "context.json").string() + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  std::string out;
  char buf[4096];
  while (std::size_t n = fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
  int status = pclose(pipe);
  // pclose returns a wait status rather than the exit code; WEXITSTATUS extracts the tool's own
  // exit value, such as 0 or 1.
  return {WEXITSTATUS(status), out};
}

class RenderTool : public testing::Test {
 protected:
  void SetUp() override {
    // Suffixing the process id keeps the directories of concurrently running test processes apart.
    dir_ = fs::temp_directory_path() / ("jinja-render-" + std::to_string(::getpid()));
    fs::create_directories(dir_ / "partials");
    write("base.html", "<h1>{% block title %}{% endblock %}</h1>\n");
    write("page.html", "{% extends 'base.html' %}\n{% block title %}{{ page.title }}{% endblock %}\n");
    write("partials/broken.html", "a\nb\nc\n<h1>{{ page.titel }}</h1>\n");
    // The ampersand checks that rendered values are HTML-escaped to &amp;.
    write("context.json", R"({"page": {"title": "Fish & Chips"}})");
  }
  void TearDown() override { fs::remove_all(dir_); }
  void write(const std::string& name, const std::string& text) { std::ofstream(dir_ / name) << text; }

  fs::path dir_;
};

TEST_F(RenderTool, PrintsTheRenderedTemplate) {
  ToolRun r = run_tool(dir_, "page.html");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "<h1>Fish &amp; Chips</h1>\n");
}

TEST_F(RenderTool, ReportsKindTemplateLineAndColumn) {
  ToolRun r = run_tool(dir_, "partials/broken.html");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "error: undefined value: `page.titel` is undefined\n  in partials/broken.html line 4 column 8\n");
}

}  // namespace
