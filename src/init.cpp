/*
 * Creates a new project folder from one of the starters embedded in the program. It refuses a
 * starter name it does not know, a path that already exists (even as a dangling symlink) and a
 * folder inside an existing project. It then creates the folder and writes each starter file with
 * create_new_file. Files ending in .md or .toml get their placeholders filled first, and qel.toml
 * also gets a hints setting when one was chosen. After every file is written, the
 * content/…index.md pages are appended to .qel/starter-pages, and the same paths with their
 * content hashes to .qel/starter-hashes.
 */
#include "init.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <optional>

#include "embedded.h"
#include "hints.h"
#include "main.h"
#include "paths.h"
#include "progress.h"
#include "safewrite.h"
#include "text.h"
#include "toml/toml.h"

namespace qel::init {

namespace {

namespace fs = std::filesystem;

// Also used for an unknown starter name and for a project folder that can't be created, not only
// for one that exists.
constexpr std::uint16_t INIT_EXISTS = 7003;
constexpr std::uint16_t INTERNAL = 9001;
constexpr std::string_view TODAY_MARK = "[[qel:today-";
// Day offsets that leave the years 1 to 9999 are not dates any page can carry.
constexpr std::int64_t LARGEST_DAY_OFFSET = 4'000'000;

Diagnostic error(std::uint16_t code, std::string message) { return diag::make_diagnostic(code, std::move(message)); }

// A path with no '/' is its own starter name, since find gives npos and substr keeps the whole
// text.
std::string_view starter_of(std::string_view table_path) { return table_path.substr(0, table_path.find('/')); }

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    // The search goes on after the inserted text, so a replacement that contains `from` is not
    // scanned again and the loop cannot run forever.
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// N of a [[qel:today-N]] marker: a whole signed decimal number; anything else, or a number so
// large that the date would leave the calendar, is 0.
std::int64_t days_before_today(std::string_view text) {
    // from_chars does not accept a leading '+', so it is removed here: "+7" and "7" both give 7.
    // "-3" gives -3, which is three days after today. "7x" or an empty text gives 0.
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    std::int64_t days = 0;
    auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), days);
    if (problem != std::errc() || end != text.data() + text.size()) return 0;
    if (days > LARGEST_DAY_OFFSET || days < -LARGEST_DAY_OFFSET) return 0;
    return days;
}

std::string stamp_days_before(const CivilDate& today, std::int64_t days) {
    auto date = date::civil_from_days(date::days_from_civil(today) - days);
    // Even within the offset limit, today minus N can fall outside years 1 to 9999; today's stamp
    // is used then.
    if (date.year < 1 || date.year > 9999) date = today;
    return date::date_stamp(date);
}

void fill_day_markers(std::string& text, const CivilDate& today) {
    // This runs after [[qel:today]] is replaced. The mark includes the '-', so it never matches
    // that plain marker anyway.
    for (auto start = text.find(TODAY_MARK); start != std::string::npos; start = text.find(TODAY_MARK, start)) {
        auto close = text.find("]]", start + TODAY_MARK.size());
        // A marker without "]]" ends the filling, and any later markers stay as written.
        if (close == std::string::npos) return;
        auto number = std::string_view(text).substr(start + TODAY_MARK.size(), close - start - TODAY_MARK.size());
        auto stamp = stamp_days_before(today, days_before_today(number));
        text.replace(start, close + 2 - start, stamp);
        // The search resumes after the inserted stamp. For "[[qel:today-30]]" the number read is
        // "30" and the whole marker gives way to the stamp from 30 days before today.
        start += stamp.size();
    }
}

// Only these files are filled and repaired as UTF-8. Every other starter file is written exactly
// as embedded.
bool has_placeholders(std::string_view relative) { return relative.ends_with(".md") || relative.ends_with(".toml"); }

// A page of content/ whose visits the hints follow: content/index.md and content/**/index.md.
bool is_starter_page(std::string_view relative) {
    // substr(8) drops "content/", so content/index.md and content/blog/index.md both count.
    return relative.starts_with("content/") && relative.substr(8).ends_with("index.md");
}

std::string_view hints_word(HintLevel level) {
    switch (level) {
    case HintLevel::All: return "all";
    case HintLevel::Pro: return "pro";
    case HintLevel::Off: return "off";
    }
    // Reached only for a level outside the enum, which can come from the cast of the command-line
    // value; it reads as all.
    return "all";
}

std::variant<std::string, Diagnostic> with_hints_setting(std::string_view config_text, HintLevel level) {
    auto parsed = toml::parse(config_text);
    if (!parsed) return starter_config_invalid();
    // The edit goes through the parsed TOML document, and to_string writes it back, so the setting
    // lands at the root table and is preceded by its explaining comment.
    auto& entry = parsed.document->root().set("hints", toml::Value::basic_string(hints_word(level)));
    entry.leading() = "\n# Next-step hints: all, pro or off\n";
    return parsed.document->to_string();
}

std::variant<std::string, Diagnostic> file_contents(std::string_view relative, const std::string& contents,
                                                    std::string_view title, std::optional<HintLevel> hints,
                                                    const CivilDate& today) {
    if (!has_placeholders(relative)) return contents;
    // The title and dates are put in before qel.toml is parsed, so the parse sees the filled text.
    auto filled = fill_placeholders(text::valid_utf8(contents), title, today);
    if (relative == "qel.toml" && hints) return with_hints_setting(filled, *hints);
    return filled;
}

std::optional<Diagnostic> check_free(const fs::path& project) {
    std::error_code ignored;
    // A dangling symlink has no target, so exists() is false for it, but it still takes the name.
    // Both checks ignore errors, and a path whose status can't be read counts as free.
    if (!fs::exists(fs::status(project, ignored)) && !fs::is_symlink(fs::symlink_status(project, ignored)))
        return std::nullopt;
    auto taken = error(INIT_EXISTS, fmt::format("{} already exists; qel init never overwrites",
                                                paths::folder_display(project)));
    return diag::diagnostic_with_note(
        std::move(taken), "Pick another name, or go into it: cd " + paths::shell_quoted_display_path(project));
}

// The new project's folder without "." and ".." steps or a trailing '/', as its name was given.
fs::path plain_folder(const fs::path& project) {
    fs::path folder = project.lexically_normal();
    // lexically_normal keeps a trailing '/' as an empty filename: "site/" and "a/./b/.." give
    // "site/" and "a/", which become "site" and "a".
    return folder.has_filename() ? folder : folder.parent_path();
}

// A new project inside the folder of an existing one, whose build would take the new project's
// files for its own, is refused with the error that names the enclosing qel.toml.
std::optional<Diagnostic> check_outside_projects(const fs::path& project) {
    const fs::path folder = plain_folder(project);
    // The search starts at the parent because the new folder itself may not exist yet.
    const std::optional<fs::path> enclosing = main::find_project_root(folder.parent_path());
    if (!enclosing) return std::nullopt;
    auto inside = error(INIT_EXISTS, fmt::format("{} would be inside the project of {}", paths::folder_display(folder),
                                                 paths::relative_display(*enclosing / "qel.toml")));
    std::string command = "qel init " + paths::shell_quote_path(folder.filename().native());
    // The suggested command changes into the folder that holds the enclosing project, except when
    // that folder shows as "." and no cd is needed.
    if (std::string beside = paths::shell_quoted_display_path(enclosing->parent_path()); beside != ".")
        command = fmt::format("cd {} && {}", beside, command);
    return diag::diagnostic_with_note(std::move(inside), "Create it outside that project: " + command);
}

std::string unknown_starter_message(std::string_view asked) {
    std::string names;
    for (auto& name : starter_names()) names += (names.empty() ? "" : ", ") + name;
    return fmt::format("no starter called '{}'; available: {}", asked, names);
}

struct StarterPage {
    std::string path;
    std::string hash;
};

std::optional<Diagnostic> write_starter_file(const fs::path& project, const std::string& relative,
                                             const std::string& contents, std::vector<StarterPage>& pages) {
    auto target = project / relative;
    std::error_code problem;
    // Starter files may sit in subfolders such as content/blog, so each file's parent folders are
    // created first.
    fs::create_directories(target.parent_path(), problem);
    if (problem) {
        return error(INTERNAL, fmt::format("can't create {}: {}", paths::folder_display(target.parent_path()), problem.message()));
    }
    if (auto failed = safewrite::create_new_file(target, contents))
        return error(INTERNAL, fmt::format("can't write {}: {}", relative, failed.message()));
    // The path is kept without "content/", and the hash is taken of the filled text actually
    // written, not of the embedded one.
    if (is_starter_page(relative)) pages.push_back({relative.substr(8), progress::content_hash(contents)});
    return std::nullopt;
}

void record_starter_pages(const fs::path& project, const std::vector<StarterPage>& pages) {
    std::error_code ignored;
    // The .qel folder may already exist; the error is ignored, and append_line then writes into
    // it.
    fs::create_directory(project / ".qel", ignored);
    for (auto& page : pages) {
        progress::append_line(project, "starter-pages", page.path);
        progress::append_line(project, "starter-hashes", fmt::format("{}\t{}", page.path, page.hash));
    }
}

}  // namespace

std::vector<std::string> starter_names() {
    std::vector<std::string> names;
    for (auto& [path, contents] : embedded::files("starters")) {
        auto name = starter_of(path);
        // Only adjacent repeats are dropped, so this relies on each starter's files coming
        // together in the embedded table.
        if (names.empty() || names.back() != name) names.emplace_back(name);
    }
    return names;
}

std::vector<std::pair<std::string, std::string>> starter_files(std::string_view starter) {
    std::vector<std::pair<std::string, std::string>> files;
    for (auto& [path, contents] : embedded::files("starters")) {
        // The comparison is on the whole first path part, so "minimal" does not take the files of
        // a starter such as "minimal-x". An entry that is just the starter's name has no file path
        // and is skipped.
        if (starter_of(path) != starter || path.size() == starter.size()) continue;
        auto relative = path.substr(starter.size() + 1);
        files.emplace_back(relative == "gitignore" ? ".gitignore" : relative, contents);
    }
    return files;
}

Diagnostic starter_config_invalid() { return error(INTERNAL, "the starter's qel.toml is not valid TOML"); }

std::string fill_placeholders(std::string_view text, std::string_view title, const CivilDate& today) {
    std::string filled(text);
    auto quoted = config::toml_quote(title);
    // toml_quote returns the title inside a TOML string; dropping its first and last characters
    // leaves the escaped inside, ready to sit between the quotes already in the starter.
    replace_all(filled, "[[qel:title]]", std::string_view(quoted).substr(1, quoted.size() - 2));
    replace_all(filled, "[[qel:today]]", date::date_stamp(today));
    fill_day_markers(filled, today);
    return filled;
}

std::variant<fs::path, Diagnostic> init_project(std::string_view name, std::string_view starter,
                                                std::optional<HintLevel> hints, const CivilDate& today,
                                                [[maybe_unused]] const std::vector<fs::path>& read_folders) {
    auto names = starter_names();
    // The starter name is checked before anything is created on disk.
    if (std::find(names.begin(), names.end(), starter) == names.end())
        return error(INIT_EXISTS, unknown_starter_message(starter));
    auto project = paths::working_folder() / fs::path(std::string(name));
    if (auto taken = check_free(project)) return std::move(*taken);
    std::error_code problem;
    fs::create_directories(project, problem);
    if (problem)
        return error(INIT_EXISTS, fmt::format("can't create {}: {}", paths::folder_display(project), problem.message()));
    // Canonicalizing removes a trailing '/' or "." step from the given name, so filename() below
    // is the folder's real name and not empty. When it fails, the joined path is kept.
    if (auto canonical = fs::canonical(project, problem); !problem) project = canonical;
    auto title = text::valid_utf8(project.filename().string());
    std::vector<StarterPage> pages;
    for (auto& [relative, contents] : starter_files(starter)) {
        auto written = file_contents(relative, contents, title, hints, today);
        // The first failure ends the loop, and the files already written stay in the folder.
        if (auto* failed = std::get_if<Diagnostic>(&written)) return std::move(*failed);
        if (auto failed = write_starter_file(project, relative, std::get<std::string>(written), pages))
            return std::move(*failed);
    }
    // Pages are recorded only after every file has been written.
    record_starter_pages(project, pages);
    return project;
}

}  // namespace qel::init

namespace qel::main {

CommandResult cmd_init(const Args& args, const CivilDate& today) {
    if (auto problem = check_options(args, {"starter"})) return *problem;
    if (args.positionals.empty())
        return diag::make_diagnostic(1006, "which name? For example: qel init my-website");
    if (args.positionals.size() > 1)
        return diag::make_diagnostic(1006, "init takes one name; use quotes if it has spaces");
    std::string starter = "minimal";
    for (auto& option : args.options) {
        if (option.name != "starter") continue;
        // Only the first --starter counts, and one without a value keeps the default "minimal".
        if (option.value) starter = *option.value;
        break;
    }
    // This check runs before init_project, so nothing is created inside an existing project.
    if (auto inside = init::check_outside_projects(paths::working_folder() / args.positionals[0])) return std::move(*inside);
    std::optional<HintLevel> hints;
    if (args.hints != 255) hints = static_cast<HintLevel>(args.hints);
    auto made = init::init_project(args.positionals[0], starter, hints, today);
    if (auto* failed = std::get_if<Diagnostic>(&made)) return std::move(*failed);
    auto& project = std::get<std::filesystem::path>(made);
    diag::print_report(::fmt::format("Created {} from the '{}' starter.\n", paths::folder_display(project), starter));
    hints::show_hints(project, hints.value_or(HintLevel::All), false,
                      "Go into your project:\n  cd " + paths::shell_quoted_display_path(project), false);
    return 0;
}

}  // namespace qel::main
