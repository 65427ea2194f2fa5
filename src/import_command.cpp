// qel import hugo DIR [NAME]: the command line of the Hugo importer.
#include <fmt/format.h>

#include "hints.h"
#include "hugo_import.h"
#include "main.h"
#include "paths.h"

namespace qel::main {
namespace {

// "en, fi" and "en,fi" give the same codes.
std::vector<std::string> split_language_list(std::string_view text) {
    // Each comma or space ends a code and empty pieces are dropped, so "en, fi" gives "en" then
    // "fi" (the space after the comma makes an empty piece). An empty text gives no codes. The
    // loop runs while start ≤ size so that the last code, which ends at the text's end rather than
    // at a separator, is still taken.
    std::vector<std::string> codes;
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = std::min(text.find_first_of(", ", start), text.size());
        if (end > start) codes.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return codes;
}

std::variant<ImportOptions, Diagnostic> import_options(const Args& args) {
    ImportOptions options;
    // Only the first --autodetect-lang counts; a later one is ignored, and one without a value
    // leaves the list empty.
    for (const CliOption& option : args.options) {
        if (option.name != "autodetect-lang") continue;
        if (option.value) options.autodetect_lang = split_language_list(*option.value);
        break;
    }
    // The list is checked even when it is empty or the option is absent. The checker's note, when
    // it has one, is carried into the usage error.
    if (auto problem = config::check_language_codes(options.autodetect_lang)) {
        Diagnostic usage = diag::make_diagnostic(1006, ::fmt::format("--autodetect-lang: {}", problem->message));
        if (problem->note) usage = diag::diagnostic_with_note(std::move(usage), *problem->note);
        return usage;
    }
    options.oldpublic = has_option(args.options, "oldpublic");
    // With --today the day starts the import's time; without it, it is now.
    if (!args.today) options.clock = date::now_instant();
    return options;
}

}  // namespace

CommandResult cmd_import(const Args& args, const CivilDate& today) {
    if (auto problem = check_options(args, {"oldpublic", "autodetect-lang"})) return *problem;
    const std::vector<std::string>& words = args.positionals;
    // The first word names the source and the second the folder, so fewer than two is a usage
    // error.
    if (words.size() < 2) return diag::make_diagnostic(1006, "what to import? For example: qel import hugo ../my-hugo-site");
    if (words[0] != "hugo") {
        return diag::make_diagnostic(1006, ::fmt::format("qel can import from Hugo, not '{}': qel import hugo DIR", words[0]));
    }
    if (words.size() > 3) {
        return diag::make_diagnostic(1006, "import takes a folder and an optional new name; use quotes if they have spaces");
    }
    auto options = import_options(args);
    if (auto* usage = std::get_if<Diagnostic>(&options)) return std::move(*usage);
    std::optional<HintLevel> hints;
    // 255 stands for no --hints given; the level then stays unset and is not passed on as a
    // choice.
    if (args.hints != 255) hints = static_cast<HintLevel>(args.hints);
    const std::optional<std::string> name = words.size() == 3 ? std::optional(words[2]) : std::nullopt;
    auto imported = hugo::import_hugo(words[1], name, std::get<ImportOptions>(options), hints, today);
    if (auto* failure = std::get_if<Diagnostic>(&imported)) return std::move(*failure);
    const ImportOutcome& outcome = std::get<ImportOutcome>(imported);
    diag::print_report(::fmt::format("{}This report is also in {}\n", outcome.report_text,
                                     paths::relative_display(outcome.project_folder / "hugo-import.txt")));
    // Flushing stdout puts the whole report out before show_hints prints anything.
    std::fflush(stdout);
    hints::show_hints(outcome.project_folder, hints.value_or(HintLevel::All), false,
                      "Go into your project and look at it:\n  cd " + paths::shell_quoted_display_path(outcome.project_folder) +
                          " && qel preview",
                      false);
    // The import's own status is returned, so an import that completed with problems can still
    // exit non-zero.
    return outcome.exit_status;
}

}  // namespace qel::main
