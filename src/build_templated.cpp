// The site build's templated files: text files of content/ that begin with a front matter block,
// rendered through the site's templates (a feed, say); then the {% debug %} uses of the build.

#include <fmt/core.h>

#include <algorithm>
#include <chrono>

#include "build.h"
#include "checks.h"
#include "debug.h"
#include "htmlscan.h"

namespace qel::build {

namespace {

namespace fs = std::filesystem;

// The value `page` of a templated file: title (when set), url, source and extra.
jinja::Value templated_page_value(const TemplatedFile& file) {
    // Only these four keys are set, and title is left out entirely when the front matter has none.
    jinja::ValueMap page;
    if (file.front.title) page.set("title", *file.front.title);
    // Example: the output feed.xml and the source feed.xml give the url /feed.xml and the source
    // content/feed.xml.
    page.set("url", ::fmt::format("/{}", file.output));
    page.set("source", ::fmt::format("content/{}", file.source));
    jinja::ValueMap extra;
    for (const auto& [key, value] : file.front.extra) extra.set(key, value);
    page.set("extra", std::move(extra));
    return jinja::Value(std::move(page));
}

OutputInputs templated_inputs(SiteBuild& site, const TemplatedFile& file, const std::string& name,
                              std::vector<render::ListedSelection> listed) {
    // The inputs start with the file itself and the pages the render listed; the loop below adds
    // the template files it used.
    OutputInputs inputs{{file.file}, {}, listed_pages_of(site, std::move(listed)), true};
    for (const std::string& used : render::template_dependencies(*site.templates, name)) {
        // Names under content/ are skipped, the file's own body among them, which is already the
        // first input; a used template with no recorded origin is left out.
        if (used.starts_with("content/")) continue;
        if (auto origin = site.templates->origins.find(used); origin != site.templates->origins.end())
            inputs.templates.insert(origin->second.origin_file);
    }
    return inputs;
}

// The CSS findings point at the templated file and name the place in the generated text.
void check_templated_css(const BuildOptions& options, const TemplatedFile& file, const std::string& css,
                         std::vector<Diagnostic>& found) {
    // Findings give byte offsets into the generated CSS, so line and column are counted there, not
    // in the source file.
    diag::LineIndex lines(css);
    for (const CssFinding& finding : checks::check_css(css)) {
        // Each finding becomes diagnostic 2110; its path is the templated file and its note names
        // the output place.
        Diagnostic made = diag::make_diagnostic(2110, finding.message);
        const auto [line, column] = lines.line_column(finding.offset);
        made.notes.push_back(::fmt::format("At {}:{}:{}", shown_output(options, file.output), line, column));
        made.path = file.file.string();
        found.push_back(std::move(made));
    }
}

void publish_templated(SiteBuild& site, const TemplatedFile& file, std::string text, std::vector<Diagnostic>& found) {
    // Extensions compare case-insensitively, so INDEX.HTM counts as HTML.
    const std::string lower = htmlscan::ascii_lowercase(file.output);
    if (lower.ends_with(".html") || lower.ends_with(".htm")) {
        // HTML output joins the rendered pages with / before its output path as URL and is not
        // stored as a generated output here.
        site.rendered.push_back(RenderedPage{file.output, ::fmt::format("/{}", file.output), std::move(text), file.file, {}, std::nullopt});
        return;
    }
    // Other outputs are stored whole after CSS findings are gathered; an earlier output at the
    // same path is replaced.
    if (lower.ends_with(".css")) check_templated_css(site.options, file, text, found);
    site.outputs.insert_or_assign(file.output, GeneratedOutput{textutil::PackedText(text)});
}

void render_templated(SiteBuild& site, const TemplatedFile& file) {
    // Drafts left out and outputs whose claim fails end here; claim_output is given site.diags for
    // its own report.
    if (leave_out_draft_file(site, file.output) || !claim_output(site.result.claims, file.output, file.file, site.diags)) return;
    // rewrite_debug_tags and the render both use this name, and report_debug_uses looks it up in
    // the origins.
    const std::string name = ::fmt::format("content/{}", file.source);
    const auto first_line = static_cast<std::uint64_t>(
        1 + std::count(file.text.begin(), file.text.begin() + static_cast<std::ptrdiff_t>(file.body_start), '\n'));
    std::vector<Diagnostic> found;
    // When this returns false nothing is rendered, but whatever it found is still pushed at the
    // end.
    if (debug::rewrite_debug_tags(*site.templates, name, file.text.substr(file.body_start),
                                  render::TemplateOrigin{file.file, first_line}, found)) {
        // The time runs to after the outcome is handled, so template_time includes publishing and
        // failed renders.
        const auto started = std::chrono::steady_clock::now();
        std::optional<std::variant<std::string, Diagnostic>> rendered;
        std::vector<render::ListedSelection> listed;
        std::optional<std::string> skipped;
        std::vector<debug::DebugUse> uses;
        // begin_page_render comes before the render, and the take_ calls afterwards collect the
        // listed pages, skip reason and debug uses that render left, all inside one
        // on_render_stack call.
        render::on_render_stack([&] {
            render::begin_page_render(file.url);
            rendered = render::render_named_template(*site.templates, name, render::page_context(templated_page_value(file)));
            listed = render::take_dependencies();
            skipped = render::take_skip_reason();
            uses = debug::take_debug_entries();
        });
        // rendered is assigned inside the lambda, so here it holds either the text or a
        // diagnostic.
        if (std::string* text = std::get_if<std::string>(&*rendered)) {
            site.result.inputs[file.output] = templated_inputs(site, file, name, std::move(listed));
            publish_templated(site, file, std::move(*text), found);
        } else if (skipped) {
            // A skipped file gives its path back.
            site.result.claims.sources.erase(file.output);
            // A skip is recorded in the stats with its reason; no diagnostic is raised for it.
            site.result.stats.skipped.push_back({file.output, *skipped});
        } else {
            // A failed render with no skip reason reports its diagnostic.
            found.push_back(std::get<Diagnostic>(std::move(*rendered)));
        }
        site.result.stats.template_time += std::chrono::steady_clock::now() - started;
        // Uses are kept by template name and body line; report_debug_uses turns them into file
        // lines.
        for (const debug::DebugUse& use : uses) site.debug_uses.emplace(use.template_name, use.line);
    }
    // The render's findings join the build's diagnostics only after its outcome has been recorded.
    for (Diagnostic& diagnostic : found) diag::push_diagnostic(site.diags, std::move(diagnostic));
}

// A use is placed in the file its template came from: a templated file's or page's body starts
// below its front matter, so its lines are shifted to count from the top of the file.
void report_debug_uses(SiteBuild& site) {
    // Every recorded use gets its own diagnostic 3006.
    for (const auto& [name, line] : site.debug_uses) {
        Diagnostic found =
            diag::make_diagnostic(3006, "{% debug %} shows output only in 'qel preview'; nothing is written here");
        found.notes.emplace_back("Remove it before publishing.");
        found.line = line;
        found.path = name;
        // Without templates, or without a recorded origin, the diagnostic keeps the template name
        // and its own line.
        if (site.templates) {
            if (auto origin = site.templates->origins.find(name); origin != site.templates->origins.end()) {
                found.path = origin->second.origin_file.string();
                found.line = static_cast<std::uint32_t>(line + origin->second.first_line - 1);
            }
        }
        diag::push_diagnostic(site.diags, std::move(found));
    }
}

}  // namespace

void add_templated_files(SiteBuild& site) {
    // Without templates no templated file is rendered, but the debug uses already recorded are
    // still reported.
    if (site.templates) {
        for (const TemplatedFile& file : site.result.scan.templated) render_templated(site, file);
    }
    // Runs after the templated files so that their uses are included.
    report_debug_uses(site);
}

}  // namespace qel::build
