/*
 * Carries out the `qel new` command, which turns typed words into a page file at
 * content/<slugs>/index.md and never overwrites one. The path runs from cmd_new through page_name
 * (slugs and title), refuse_page_file, find_skeleton (a recursive `skel` from ancestor index.md
 * files, then skel/default.md, then the built-in skeleton), fill_skeleton and write_page, ending
 * with a progress line and hints. Skeleton files that exist but can't be used become warnings that
 * name the skeleton taken instead. The front matter and the body of a skeleton are rendered
 * separately, and the body's line count carries on from the front matter's.
 */
#include "new.h"

#include <fmt/format.h>

#include <algorithm>

#include "date.h"
#include "embedded.h"
#include "frontmatter.h"
#include "hints.h"
#include "paths.h"
#include "progress.h"
#include "render.h"
#include "safewrite.h"
#include "text.h"
#include "utils.h"

namespace qel::new_ {

namespace {

namespace fs = std::filesystem;

constexpr std::uint16_t PAGE_EXISTS = 7001;
constexpr std::uint16_t USAGE = 1006;
constexpr std::string_view USE_LETTERS = "Use letters or numbers, e.g. qel new \"My first page\"";
constexpr std::string_view BUILT_IN_NAME = "the built-in skeleton";

Diagnostic page_error(std::string message) { return diag::make_diagnostic(PAGE_EXISTS, std::move(message)); }

// Only the ends are stripped: "//a/b/" gives "a/b", but "a//b" keeps its inner double slash, which
// later splits into an empty segment.
std::string_view without_edge_slashes(std::string_view text) {
    while (text.starts_with('/')) text.remove_prefix(1);
    while (text.ends_with('/')) text.remove_suffix(1);
    return text;
}

// The result always has at least one segment: "" gives {""} and "a//b" gives {"a", "", "b"}.
std::vector<std::string_view> split_segments(std::string_view name) {
    std::vector<std::string_view> segments;
    for (std::size_t start = 0;;) {
        auto slash = name.find('/', start);
        // When no slash is left, npos as the length makes substr take the rest of the name.
        segments.push_back(name.substr(start, slash == std::string_view::npos ? slash : slash - start));
        if (slash == std::string_view::npos) return segments;
        start = slash + 1;
    }
}

// A segment that already equals its own slug is turned into a title by title_from_slug; anything
// else stays the title as typed, trimmed, so its letter case is kept.
std::string title_of(std::string_view segment) {
    if (!segment.empty() && text::slugify(segment) == segment) return text::title_from_slug(segment);
    return std::string(text::trim(segment));
}

// The `skel` of the [recursive] table of a folder's index.md, when it has one. Problems in the
// file are not this command's business: they stay in a collector nobody reads.
std::optional<std::string> recursive_skel(const fs::path& folder, const std::map<std::string, KeyDecl>& keys) {
    auto path = folder / "index.md";
    auto read = paths::read_regular_file(path);
    auto* text = std::get_if<std::string>(&read);
    if (!text) return std::nullopt;
    auto split = frontmatter::split_front_matter(*text);
    auto* found = std::get_if<FrontFound>(&split);
    if (!found) return std::nullopt;
    // Diagnostics from parsing go into this quiet collector and are dropped when the function
    // returns.
    Diagnostics ignored;
    ignored.quiet = true;
    auto parsed = frontmatter::parse_front_matter(path.string(), *text, found->front, found->front_start, keys, ignored);
    // With no [recursive] table the result is nullopt, so find_skeleton keeps any value found in a
    // folder higher up.
    if (!parsed || !parsed->recursive) return std::nullopt;
    return parsed->recursive->skel;
}

// Whether something is at the path; a path the system can't look up (a name too long) holds nothing.
bool exists_at(const fs::path& path) {
    std::error_code problem;
    // symlink_status does not follow links, so a dangling link counts as something at the path. A
    // failed lookup yields file_type::none and counts as nothing.
    auto type = fs::symlink_status(path, problem).type();
    return type != fs::file_type::not_found && type != fs::file_type::none;
}

// skel/VALUE; refused when the value climbs out of skel/ by its own path or through a link.
SkeletonFile named_skeleton(const fs::path& project, std::string_view value) {
    const fs::path skel = project / "skel";
    SkeletonFile file{skel / fs::path(value), "", std::nullopt};
    file.display_name = paths::relative_display(file.path);
    std::error_code problem;
    // When skel/ can't be canonicalised, only the textual check on the value applies; the link
    // check also needs the file to exist.
    const fs::path canonical_skel = fs::canonical(skel, problem);
    if (!utils::stays_inside(value) || (!problem && exists_at(file.path) && paths::resolves_outside(canonical_skel, file.path)))
        file.refused = "it leads out of skel/";
    return file;
}

// The time of day is added only when the local clock's date equals `today` and --today is not
// given; otherwise the plain date stamp is used, so a date given in another way never gets a clock
// time from a different day.
std::string now_text(const Args& args, const CivilDate& today) {
    auto now = date::now_local();
    bool local_today = CivilDate{now.year, static_cast<std::uint32_t>(now.month), static_cast<std::uint32_t>(now.day)} == today;
    if (args.today || !local_today) return date::date_stamp(today);
    TimeOfDay time{static_cast<std::uint32_t>(now.hour), static_cast<std::uint32_t>(now.minute), std::nullopt};
    return date::display_text(DateValue{today, time, std::nullopt});
}

// "today" and "date" hold the same stamp. "url" wraps the path in slashes, so "notes/my-page"
// gives "/notes/my-page/".
jinja::ValueMap page_variables(const PageName& name, const std::string& page_path, const Args& args,
                               const CivilDate& today) {
    jinja::ValueMap variables;
    variables.set("title", name.title);
    variables.set("today", date::date_stamp(today));
    variables.set("date", date::date_stamp(today));
    variables.set("now", now_text(args, today));
    variables.set("year", static_cast<std::int64_t>(today.year));
    variables.set("path", page_path);
    variables.set("url", fmt::format("/{}/", page_path));
    return variables;
}

std::string joined(const std::vector<std::string>& words, std::string_view separator) {
    std::string text;
    // The separator goes only between words: {"notes", "x"} with "/" gives "notes/x".
    for (auto& word : words) text += (text.empty() ? "" : std::string(separator)) + word;
    return text;
}

// A slug is as long as its title, and folder names have a limit (255 bytes on most file systems).
Diagnostic name_too_long(std::string_view typed) {
    return diag::diagnostic_with_note(
        page_error(fmt::format("can't make a page name from '{}': it is too long for the file system", typed)),
        "Use a shorter name, e.g. qel new \"My first page\"; the title in the page's front matter can be as long as you like.");
}

Diagnostic already_exists(const fs::path& page_file) {
    return diag::diagnostic_with_note(page_error(fmt::format("{} already exists", paths::relative_display(page_file))),
                                      "qel new never overwrites. Edit the page, or choose another title.");
}

// The nearest folder on the way to `folder` that exists, when it leads out of the project.
std::optional<fs::path> folder_outside(const fs::path& project, const fs::path& folder) {
    // Walks up to the nearest ancestor that exists, stopping at the project. For example, if
    // content/notes is a link to a folder outside the project, a page at content/notes/x is
    // refused here, before create_directories would write through the link.
    auto existing = folder;
    while (!exists_at(existing) && existing != project) existing = existing.parent_path();
    std::error_code problem;
    auto canonical_project = fs::canonical(project, problem);
    // If the project itself can't be canonicalised, no folder is refused.
    if (problem || !paths::resolves_outside(canonical_project, existing)) return std::nullopt;
    return existing;
}

// Refuses a page file that exists, or whose name the file system can't hold.
std::optional<Diagnostic> refuse_page_file(const fs::path& page_file, std::string_view typed) {
    std::error_code problem;
    auto type = fs::symlink_status(page_file, problem).type();
    // A name the system rejects as too long is reported as a naming problem, not as a write
    // failure.
    if (problem == std::errc::filename_too_long) return name_too_long(typed);
    // Any type but not_found counts as existing, a dangling link included.
    if (type != fs::file_type::not_found) return already_exists(page_file);
    return std::nullopt;
}

std::optional<Diagnostic> write_page(const fs::path& project, const fs::path& page_file, std::string_view typed,
                                     const std::string& text) {
    auto folder = page_file.parent_path();
    if (auto outside = folder_outside(project, folder))
        return page_error(fmt::format("can't create folder: {} leads out of the project", paths::relative_display(*outside)));
    std::error_code problem;
    fs::create_directories(folder, problem);
    // The name can also be too long only for the folder part, which shows up here rather than in
    // refuse_page_file.
    if (problem == std::errc::filename_too_long) return name_too_long(typed);
    if (problem) return page_error(fmt::format("can't create folder: {}", problem.message()));
    if (auto failed = safewrite::create_new_file(page_file, text)) {
        // A page that appears between refuse_page_file and this write is reported in the same way
        // as the earlier check.
        if (failed == std::errc::file_exists) return already_exists(page_file);
        if (failed == std::errc::filename_too_long) return name_too_long(typed);
        auto diagnostic = page_error(fmt::format("can't write: {}", failed.message()));
        diagnostic.path = page_file.string();
        return diagnostic;
    }
    return std::nullopt;
}

}  // namespace

const std::string& built_in_skeleton() { return embedded::files("starters").at("minimal/skel/default.md"); }

const std::string& built_in_archive_skeleton() { return embedded::files("starters").at("minimal/skel/archived.md"); }

// Keeps what lies between the first and last characters of toml_quote's result, which is the
// escaped text without its enclosing quotes. Booleans are written as true or false, and other
// values in their display form.
jinja::Result<void> toml_value_formatter(std::string& out, jinja::AutoEscape, const jinja::Value& value) {
    std::string text;
    if (value.is_string()) text = value.as_string();
    else if (value.is_bool()) text = value.as_bool() ? "true" : "false";
    else text = jinja::to_display(value);
    auto quoted = config::toml_quote(text);
    out.append(quoted, 1, quoted.size() - 2);
    return {};
}

std::variant<std::string, Diagnostic> fill_skeleton(std::string_view text, const jinja::ValueMap& variables,
                                                    std::string_view display_name) {
    auto split = frontmatter::split_front_matter(text);
    auto* found = std::get_if<FrontFound>(&split);
    // Without front matter, the whole text is rendered as one part with the flag false.
    if (!found) return render::skeleton_environment(variables, display_name, text, false);
    auto front_part = text.substr(0, found->body_start);
    auto front = render::skeleton_environment(variables, display_name, front_part, true);
    if (std::holds_alternative<Diagnostic>(front)) return front;
    auto body_line = static_cast<std::uint32_t>(std::count(front_part.begin(), front_part.end(), '\n')) + 1;
    auto body = render::skeleton_environment(variables, display_name, text.substr(found->body_start), false, body_line);
    if (std::holds_alternative<Diagnostic>(body)) return body;
    return std::get<std::string>(front) + std::get<std::string>(body);
}

// Files that don't exist are skipped silently. The first existing file that is neither refused nor
// unreadable wins and ends the search, so only files before it can produce warnings. Each
// warning's note names the skeleton finally chosen, which may be the fallback.
Skeleton first_usable_skeleton(const fs::path& project, const std::vector<SkeletonFile>& files, Skeleton fallback,
                               std::vector<Diagnostic>& warnings) {
    std::vector<std::pair<const SkeletonFile*, std::string>> refused;
    Skeleton chosen = std::move(fallback);
    for (const SkeletonFile& file : files) {
        if (!exists_at(file.path)) continue;
        if (file.refused) {
            refused.emplace_back(&file, *file.refused);
            continue;
        }
        auto read = utils::read_skel_text(project, file.path);
        if (auto* problem = std::get_if<ReadProblem>(&read)) {
            refused.emplace_back(&file, problem->message);
            continue;
        }
        chosen = Skeleton{std::move(std::get<std::string>(read)), file.display_name};
        break;
    }
    for (const auto& [file, why] : refused) {
        Diagnostic warning = diag::make_diagnostic(2005, fmt::format("can't use this skeleton: {}", why));
        warning.level = LEVEL_WARNING;
        warning.path = file->path.string();
        warnings.push_back(diag::diagnostic_with_note(std::move(warning), fmt::format("Using {} instead.", chosen.display_name)));
    }
    return chosen;
}

Skeleton find_skeleton(const fs::path& project, const std::vector<std::string>& slugs,
                       const std::map<std::string, KeyDecl>& keys, std::vector<Diagnostic>& warnings) {
    std::optional<std::string> skel;
    auto folder = project / "content";
    // Reads index.md of content/ and of each folder on the way to the page's parent, with deeper
    // values overriding. Slugs {"notes", "x"} read content/index.md and content/notes/index.md,
    // but not content/notes/x/index.md.
    for (std::size_t depth = 0; depth < slugs.size(); ++depth) {
        if (auto value = recursive_skel(folder, keys)) skel = std::move(value);
        folder /= slugs[depth];
    }
    std::vector<SkeletonFile> files;
    // The named skeleton is tried before skel/default.md, and the built-in skeleton comes last as
    // the fallback.
    if (skel) files.push_back(named_skeleton(project, *skel));
    const fs::path default_file = project / "skel" / "default.md";
    files.push_back(SkeletonFile{default_file, paths::relative_display(default_file), std::nullopt});
    return first_usable_skeleton(project, files, Skeleton{built_in_skeleton(), std::string(BUILT_IN_NAME)}, warnings);
}

namespace {

// The typed name without white space and slashes at its ends and without "content/".
std::string_view name_below_content(std::string_view typed) {
    auto name = without_edge_slashes(text::trim(typed));
    // The prefix is removed once, after trimming and slash stripping, so " /content/notes/x/ "
    // gives "notes/x".
    if (name.starts_with("content/")) name.remove_prefix(8);
    return name;
}

// Why the typed words make no page name: a part of it has nothing an address keeps.
Diagnostic no_page_name(std::string_view typed) {
    // Called only after page_name has failed on the same typed text, so at least one segment has
    // an empty slug and find_if finds it.
    const auto segments = split_segments(name_below_content(typed));
    const auto unnamed = std::find_if(segments.begin(), segments.end(),
                                      [](std::string_view segment) { return text::slugify(segment).empty(); });
    std::string reason;
    // A blank segment and a segment of symbols only get different reasons: "a/!!/b" is reported as
    // "'!!' has no letter or digit an address can keep".
    if (text::trim(*unnamed).empty()) {
        reason = segments.size() > 1 ? "a part of it between two slashes is empty" : "it is empty";
    } else {
        const std::string part = segments.size() > 1 ? ::fmt::format("'{}'", *unnamed) : std::string("it");
        reason = ::fmt::format("{} has no letter or digit an address can keep", part);
    }
    return diag::diagnostic_with_note(page_error(::fmt::format("can't make a page name from '{}': {}", typed, reason)),
                                      std::string(USE_LETTERS));
}

}  // namespace

// Every segment must give a non-empty slug, or there is no name. The title comes from the last
// segment alone.
std::optional<PageName> page_name(std::string_view typed) {
    PageName page;
    auto segments = split_segments(name_below_content(typed));
    for (auto segment : segments) {
        page.slugs.push_back(text::slugify(segment));
        if (page.slugs.back().empty()) return std::nullopt;
    }
    page.title = title_of(segments.back());
    return page;
}

CommandResult cmd_new(const Args& args, const fs::path& working_folder, const CivilDate& today) {
    if (auto problem = main::check_options(args, {})) return *problem;
    auto found = main::require_project(working_folder);
    if (auto* missing = std::get_if<Diagnostic>(&found)) return std::move(*missing);
    auto& project = std::get<fs::path>(found);
    if (args.positionals.empty()) return diag::make_diagnostic(USAGE, "which page? For example: qel new My first page");
    auto typed = joined(args.positionals, " ");
    // The title goes into the front matter, which must be UTF-8.
    if (!text::is_valid_utf8(typed))
        return diag::diagnostic_with_note(page_error(fmt::format("the title '{}' is not UTF-8 text", typed)),
                                          "Type it again in a terminal that uses UTF-8 (a locale such as C.UTF-8).");
    Diagnostics diags;
    // Problems in the configuration go into diags. Without a configuration, defaults are used
    // further down.
    auto config = config::load_config(project, diags);
    // Errors here are ignored, and a folder that really can't be made fails later in write_page.
    std::error_code ignored;
    fs::create_directory(project / "content", ignored);
    fs::create_directory(project / ".qel", ignored);

    auto name = page_name(typed);
    if (!name) return no_page_name(typed);
    auto page_path = joined(name->slugs, "/");
    auto page_file = project / "content" / page_path / "index.md";
    // Checked before the skeleton work so that an existing page fails early; write_page guards
    // against the same case again at the moment of writing.
    if (auto refused = refuse_page_file(page_file, typed)) return std::move(*refused);

    std::vector<Diagnostic> warnings;
    // With no configuration, the front matter is parsed against an empty key map.
    auto skeleton = find_skeleton(project, name->slugs, config ? config->keys : std::map<std::string, KeyDecl>{}, warnings);
    for (Diagnostic& warning : warnings) diag::push_diagnostic(diags, std::move(warning));
    auto filled = fill_skeleton(skeleton.text, page_variables(*name, page_path, args, today), skeleton.display_name);
    if (auto* failed = std::get_if<Diagnostic>(&filled)) return std::move(*failed);
    const std::string text = utils::tidied_page(std::move(std::get<std::string>(filled)));
    if (auto failed = write_page(project, page_file, typed, text)) return std::move(*failed);

    // Logs the page path and a hash of the written text, separated by a tab.
    progress::append_line(project, "new-pages", fmt::format("{}/index.md\t{}", page_path, progress::content_hash(text)));
    ::fmt::print("Created {}\n", paths::relative_display(page_file));
    // A hints value of 255 means none was given on the command line; the configuration's setting
    // then applies, else all hints.
    HintLevel level = args.hints != 255 ? static_cast<HintLevel>(args.hints) : config ? config->hints : HintLevel::All;
    hints::show_hints(project, level, config && config->base_url.has_value(), std::nullopt, true);
    return 0;
}

}  // namespace qel::new_
