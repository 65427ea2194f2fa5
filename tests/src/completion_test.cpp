// qel util completion and qel util micro run through the built program.
#include <gtest/gtest.h>

#include "command_project.h"
#include "completion.h"
#include "embedded.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using test_support::Outcome;

using Completion = test_support::CommandProject;

// Whether the shell accepts the script's syntax; skipped when the shell is not installed.
void expect_shell_accepts(const std::string& shell, const fs::path& script) {
    // When the shell is missing, the test is marked skipped and the helper returns.
    if (std::system(("command -v " + shell + " >/dev/null").c_str()) != 0) GTEST_SKIP() << shell << " is not installed";
    // With -n, the shell only parses the script and never runs it. The path is quoted for the
    // command line.
    EXPECT_EQ(std::system((shell + " -n " + paths::shell_quote_path(script.string())).c_str()), 0) << shell;
}

TEST_F(Completion, ScriptsFromTheTables) {
    // This runs from home, outside the site. With no shell named, the output is the bash script.
    Outcome bash = qel({"util", "completion"}, home_.path());
    EXPECT_EQ(bash.out, main::completion_script("bash"));
    // The install hint goes to stderr, so stdout holds only the script and can be redirected into
    // a file.
    EXPECT_EQ(bash.err, "To install it: qel util completion bash --install\n");
    EXPECT_EQ(bash.status, 0);
    EXPECT_NE(bash.out.find("COMPREPLY=( $(compgen -W \"init new preview build check explain clean config fmt stats util "
                            "import help\" -- \"$cur\") )\n"),
              std::string::npos);
    EXPECT_NE(bash.out.find("compgen -W \"archive insert imgtest vitag lang chooseimg completion micro\""), std::string::npos);
    EXPECT_NE(bash.out.find(" vocabulary --dump-all\" -- \"$cur\") ) ;;\n"), std::string::npos);
    // "index" appears in neither the command list nor the util list.
    EXPECT_EQ(bash.out.find(" index "), std::string::npos);

    Outcome zsh = qel({"util", "completion", "zsh"}, home_.path());
    EXPECT_TRUE(zsh.out.starts_with("#compdef qel\n# qel completion for zsh. Install: qel util completion zsh --install\n"
                                    "_qel() {\n  local -a commands utils\n  commands=(\n"
                                    "    'init:Create a project from a starter'\n    'new:Create a page'\n"));
    EXPECT_NE(zsh.out.find("    'help:Documentation'\n  )\n  utils=(\n    'archive:Make a dated edition of a page'\n"),
              std::string::npos);
    EXPECT_NE(zsh.out.find("    'micro:Settings for the micro editor'\n  )\n"), std::string::npos);
    EXPECT_TRUE(zsh.out.ends_with("  esac\n}\ncompdef _qel qel\n"));
    EXPECT_EQ(zsh.err, "To install it: qel util completion zsh --install\n");

    // The scripts go in their own temp folder, and the zsh one is named _qel like an installed
    // completion.
    test_support::TempFolder scripts;
    expect_shell_accepts("bash", scripts.write("qel.bash", bash.out));
    expect_shell_accepts("zsh", scripts.write("_qel", zsh.out));
}

TEST_F(Completion, ZshEntryLeavesOutApostrophes) {
    // Each entry is wrapped in single quotes, so the apostrophe is dropped, not escaped.
    const std::array<ToolInfo, 2> rows{{{"a", "Tom's tool"}, {"b", "B"}}};
    EXPECT_EQ(main::zsh_completion_entry(std::span(rows)), "    'a:Toms tool'\n    'b:B'");
}

TEST_F(Completion, InstallTwiceGivesTheSameBytes) {
    fs::path target = home_.path() / ".zfunc" / "_qel";
    // This installs under HOME/.zfunc. The second install must succeed and leave the same bytes.
    Outcome first = qel({"util", "completion", "zsh", "--install"}, site_);
    EXPECT_EQ(first.out, "Installed " + target.string() + "\n");
    EXPECT_EQ(first.err, "Add to ~/.zshrc, before compinit:  fpath=(~/.zfunc $fpath)\n");
    EXPECT_EQ(first.status, 0);
    const std::string written = test_support::read_all(target);
    EXPECT_EQ(written, main::completion_script("zsh"));
    EXPECT_EQ(qel({"util", "completion", "zsh", "--install"}, site_).status, 0);
    EXPECT_EQ(test_support::read_all(target), written);

    // The --install=yes form is accepted too. The note depends on whether bash-completion is found
    // on this machine.
    Outcome bash = qel({"util", "completion", "bash", "--install=yes"}, site_);
    EXPECT_EQ(bash.out, "Installed " + (home_.path() / ".local/share/bash-completion/completions/qel").string() + "\n");
    EXPECT_EQ(bash.err, main::bash_install_note(main::bash_completion_found()) + "\n");
}

TEST_F(Completion, BashNoteSaysWhetherBashCompletionLoadsTheScript) {
    EXPECT_EQ(main::bash_install_note(true), "Open a new terminal to use it. bash-completion loads it automatically.");
    const std::string note = main::bash_install_note(false);
    EXPECT_EQ(note,
              "bash-completion is not installed, so no new terminal loads it by itself.\n"
              "Add this line to ~/.bashrc, then open a new terminal:\n"
              "  source ~/.local/share/bash-completion/completions/qel");
    // The fallback note can be checked against a real run only where bash-completion is absent.
    if (!main::bash_completion_found()) {
        EXPECT_EQ(qel({"util", "completion", "bash", "--install"}).err, note + "\n");
    }

    // The line the note gives loads the installed script into a bash that has no bash-completion.
    ASSERT_EQ(qel({"util", "completion", "bash", "--install"}).status, 0);
    // This takes the source line that follows the last line feed and its two-space indent.
    const std::string line = note.substr(note.rfind("\n  ") + 3);
    const fs::path shown = captures_.path() / "complete";
    // --norc keeps any startup file from loading completion, so only the note's line registers
    // _qel. complete -p writes that registration to the capture file.
    const std::string command = "HOME=" + paths::single_quoted(home_.path().string()) + " bash --norc -c " +
                                paths::single_quoted(line + " && complete -p qel") + " >" +
                                paths::single_quoted(shown.string());
    EXPECT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(test_support::read_all(shown), "complete -o filenames -F _qel qel\n");
}

TEST_F(Completion, Refusals) {
    // Shell names must match exactly: Zsh is refused as well as fish.
    for (const char* shell : {"Zsh", "fish"}) {
        Outcome run = qel({"util", "completion", shell}, site_);
        EXPECT_EQ(run.err, std::string("error[qel1006 usage]: no completion for '") + shell +
                               "'; use bash or zsh\n  Help: qel help commands\n");
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.status, 1);
    }
    // This runs with HOME unset.
    Outcome no_home = test_support::run_program({"util", "completion", "--install"}, site_, captures_.path(), {},
                                                "unset HOME;");
    EXPECT_EQ(no_home.err, "error[qel1006 usage]: HOME is not set\n  Help: qel help commands\n");
    EXPECT_EQ(no_home.status, 1);
    // A file where the folder must go.
    write("../.zfunc", "");
    Outcome blocked = qel({"util", "completion", "zsh", "--install"}, site_);
    EXPECT_TRUE(blocked.err.starts_with("error[qel9001 internal]: can't create " + (home_.path() / ".zfunc").string() + ": "))
        << blocked.err;
}

TEST_F(Completion, MicroPluginOutsideAnyProject) {
    // This runs outside any project, and the plugin text is still printed.
    Outcome run = qel({"util", "micro"}, home_.path());
    EXPECT_EQ(run.out,
              "-- qel checks for the micro editor's linter plugin.\n"
              "-- Put this in ~/.config/micro/init.lua (create the file if it's missing).\n"
              "-- Then every save of a page shows qel's errors and warnings in the gutter.\n"
              "local config = import(\"micro/config\")\n\n"
              "function init()\n"
              "    linter.makeLinter(\"qel\", \"markdown\", \"qel\", {\"check\", \"%f\"}, \"%f:%l:%c: %m\")\n"
              "    linter.makeLinter(\"qel-line\", \"markdown\", \"qel\", {\"check\", \"%f\"}, \"%f:%l: %m\")\n"
              "end\n");
    EXPECT_EQ(run.err, "Where it goes: qel help micro\n");
    EXPECT_EQ(run.status, 0);
}

}  // namespace
}  // namespace qel
