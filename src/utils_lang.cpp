// `qel util lang`: the languages the content scan detected, listed and written into front matter.
#include <fmt/core.h>

#include <algorithm>

#include "config.h"
#include "content.h"
#include "markdown.h"
#include "paths.h"
#include "safewrite.h"
#include "toml/toml.h"
#include "utils.h"

namespace qel::utils {
namespace {

namespace fs = std::filesystem;

// A page left without a language whose body_words count is below this goes to the "too little
// text" list before being called mixed or unclear.
constexpr std::size_t MIN_WORDS = 20;

using LangField = std::pair<std::string_view, std::string>;

// pages_to_write counts pages that have fields to set whether or not --write was given; the lists
// hold display paths of pages that keep the site language.
struct LangReport {
    std::size_t pages_to_write = 0;
    std::vector<std::string> too_little_text;
    std::vector<std::string> mixed;
    // Pages with enough words whose language the detector could not tell, for another reason
    // than mixing.
    std::vector<std::string> unclear;
};

// A trailing separator leaves an empty filename after lexically_normal, so "posts/" becomes
// "posts" and then compares component by component like "posts".
fs::path without_trailing_separator(fs::path path) {
    path = path.lexically_normal();
    return path.has_filename() ? path : path.parent_path();
}

// A filter matches when all its path components begin the page's path, so "content/post" does not
// match "content/posts/a.md"; with no filters every page matches.
bool inside_filter(const fs::path& file, const std::vector<fs::path>& filters) {
    if (filters.empty()) return true;
    const fs::path normal = file.lexically_normal();
    return std::any_of(filters.begin(), filters.end(), [&normal](const fs::path& filter) {
        return std::mismatch(filter.begin(), filter.end(), normal.begin(), normal.end()).first == filter.end();
    });
}

// lang is written only when detected and different from the site language; summary-lang whenever
// it was detected; an empty result means nothing to write.
std::vector<LangField> fields_to_write(const PageRecord& page, std::string_view site_lang) {
    std::vector<LangField> fields;
    if (page.lang_detected && page.lang != site_lang) fields.emplace_back("lang", page.lang);
    if (page.summary_lang_detected) fields.emplace_back("summary-lang", page.summary_lang);
    return fields;
}

std::size_t body_words(const PageRecord& page) {
    markdown::PlainTexts texts = markdown::markdown_plain_text(std::string_view(page.text).substr(page.body_start));
    // Without a more marker the body holds the summary already.
    std::size_t words = content::detection_word_count(texts.body);
    // With a more marker the summary is counted separately and added, e.g. 12 body words plus 9
    // summary words give 21, which reaches MIN_WORDS.
    return texts.has_more ? words + content::detection_word_count(texts.summary) : words;
}

// Gives text such as: lang = "fi", summary-lang = "en".
std::string fields_text(const std::vector<LangField>& fields) {
    std::string joined;
    for (const auto& [key, value] : fields) joined += ::fmt::format("{}{} = \"{}\"", joined.empty() ? "" : ", ", key, value);
    return joined;
}

void set_fields(toml::Table& table, const std::vector<LangField>& fields) {
    for (const auto& [key, value] : fields) table.set(key, toml::Value::basic_string(value));
}

// Reads the page again from disk rather than using the scan's text; existing front matter is
// edited in place and a page without any gets new front matter; a TOML problem becomes code 2001
// on the file and nothing is written.
std::optional<Diagnostic> write_languages(const fs::path& project, const fs::path& file, const std::vector<LangField>& fields) {
    auto read = read_project_text(project, file);
    if (auto* problem = std::get_if<ReadProblem>(&read)) return main::util_unreadable_error(file, problem->message);
    const std::string& text = std::get<std::string>(read);
    std::string written;
    FrontSplit split = frontmatter::split_front_matter(text);
    if (const auto* found = std::get_if<FrontFound>(&split)) {
        auto edited = edit_front_matter(text, *found, [&fields](toml::Table& table) { set_fields(table, fields); });
        if (auto* problem = std::get_if<TomlProblem>(&edited)) {
            return main::set_diagnostic_path(diag::make_diagnostic(2001, problem->message), file);
        }
        written = std::move(std::get<std::string>(edited));
    } else {
        written = with_new_front_matter(text, [&fields](toml::Table& table) { set_fields(table, fields); });
    }
    if (std::error_code error = safewrite::replace_file(file, written)) return main::util_write_error_at(file, error.message());
    return std::nullopt;
}

void print_page_list(std::string_view heading, const std::vector<std::string>& paths, std::string_view site_lang) {
    if (paths.empty()) return;
    ::fmt::print("\n{}, so they stay \"{}\" unless you set lang ({}):\n", heading, site_lang, paths.size());
    for (const std::string& path : paths) diag::print_report(::fmt::format("  {}\n", path));
}

void print_closing_report(const LangReport& report, std::string_view site_lang, bool write) {
    print_page_list("Mixed languages", report.mixed, site_lang);
    print_page_list("Too short or not clear enough to tell", report.unclear, site_lang);
    print_page_list("Too little text to tell", report.too_little_text, site_lang);
    // Zero pages means nothing was found to change; otherwise the count is reported as written
    // with --write, or as pending with the command that writes it.
    if (report.pages_to_write == 0) {
        ::fmt::print("\nNothing to write: every detected language is already in front matter or is \"{}\".\n", site_lang);
    } else if (write) {
        ::fmt::print("\nWrote {}.\n", main::pages_have_text(report.pages_to_write));
    } else {
        ::fmt::print("\n{} to change. Write: qel util lang --write\n", main::pages_have_text(report.pages_to_write));
    }
}

}  // namespace

// Settings and scan report into `quiet`, which is not printed; command words become path filters
// taken from the working folder, and without --write the pages and their fields are only listed.
CommandResult cmd_lang(const UtilRun& run) {
    const fs::path& project = *run.project;
    Diagnostics quiet;
    auto settings = quiet_settings(project, quiet);
    if (auto* failed = std::get_if<Diagnostic>(&settings)) return std::move(*failed);
    const Config* config = &std::get<Config>(settings);
    if (config->autodetect_lang.empty()) {
        return diag::diagnostic_with_note(diag::make_diagnostic(1006, "autodetect-lang is not set; nothing to detect"),
                                          "List your site's languages: qel config autodetect-lang '[\"en\", \"fi\"]'");
    }
    main::content_sandbox_rules(project);
    const ContentScan scan = content::scan_content(*config, quiet);
    std::vector<fs::path> filters;
    for (const std::string& word : run.words()) filters.push_back(without_trailing_separator(run.working_folder / word));
    const bool write = main::has_option(run.args.options, "write");
    LangReport report;
    for (const PageRecord& page : scan.pages) {
        if (!inside_filter(page.file, filters)) continue;
        std::vector<LangField> fields = fields_to_write(page, config->lang);
        if (fields.empty()) {
            // Only main versions with no language detected and none set in front matter are
            // reported; a too-short body is named first, then mixing, and anything else is
            // unclear.
            if (page.lang_detected || page.front.lang || !page.main_version) continue;
            std::vector<std::string>& reason = body_words(page) < MIN_WORDS ? report.too_little_text
                                               : page.lang_mixed                 ? report.mixed
                                                                                 : report.unclear;
            reason.push_back(paths::relative_display(page.file));
            continue;
        }
        diag::print_report(::fmt::format("{}: {}\n", paths::relative_display(page.file), fields_text(fields)));
        ++report.pages_to_write;
        if (!write) continue;
        // The first failed write ends the command without the closing report; pages written before
        // it keep their new fields.
        if (auto failed = write_languages(project, page.file, fields)) return *failed;
    }
    print_closing_report(report, config->lang, write);
    return 0;
}

}  // namespace qel::utils

namespace qel::main {

// Gives "1 page", or e.g. "0 pages" and "3 pages".
std::string pages_have_text(std::size_t count) { return count == 1 ? "1 page" : ::fmt::format("{} pages", count); }

}  // namespace qel::main
