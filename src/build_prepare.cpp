// The site build's page preparation: every built page's body becomes finished HTML (invisible
// characters reported, templated bodies rendered, Markdown converted, images planned and their
// placeholders filled, the summary set), then every page's cover is chosen and planned, all
// before any image is encoded.

#include <fmt/core.h>

#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <iterator>
#include <set>
#include <tuple>
#include <unordered_map>

#include "build.h"
#include "build_prepare.h"
#include "build_workers.h"
#include "checks.h"
#include "htmlscan.h"
#include "links.h"
#include "markdown_images.h"
#include "page_checks.h"
#include "pageval.h"
#include "paths.h"
#include "text.h"

namespace qel::build {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

bool has_extension(std::string_view name, std::string_view extension) {
    return htmlscan::ascii_lowercase(name).ends_with(extension);
}

// The name an invisible character is reported by, for the code point at `at` of `bytes` with its
// length in bytes; none for every character that may stand in a page.
std::optional<std::string_view> invisible_name(std::string_view bytes, std::size_t at, std::size_t& length) {
    auto byte = [&](std::size_t i) { return at + i < bytes.size() ? static_cast<unsigned char>(bytes[at + i]) : 0u; };
    unsigned first = byte(0);
    length = 1;
    if (first < 0x20) {
        if (first == '\t' || first == '\n' || first == '\r') return std::nullopt;
        return "control character";
    }
    if (first == 0x7F) return "control character";
    if (first == 0xC2) {
        length = 2;
        unsigned second = byte(1);
        if (second >= 0x80 && second <= 0x9F) return "control character";
        if (second == 0xAD) return "soft hyphen";
        return std::nullopt;
    }
    if (first == 0xE2 && byte(1) == 0x80) {
        length = 3;
        switch (byte(2)) {
            case 0x8B: return "zero-width space";
            case 0x8C: return "zero-width non-joiner";
            case 0x8D: return "zero-width joiner";
            case 0xAE: return "right-to-left override";
            case 0xAD: return "left-to-right override";
            default: return std::nullopt;
        }
    }
    if (first == 0xE2 && byte(1) == 0x81 && byte(2) == 0xA0) {
        length = 3;
        return "word joiner";
    }
    if (first == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF) {
        length = 3;
        return "zero-width no-break space";
    }
    return std::nullopt;
}

char32_t code_point_at(std::string_view bytes, std::size_t at, std::size_t length) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[at + i]); };
    if (length == 1) return byte(0);
    if (length == 2) return ((byte(0) & 0x1Fu) << 6) | (byte(1) & 0x3Fu);
    return ((byte(0) & 0x0Fu) << 12) | ((byte(1) & 0x3Fu) << 6) | (byte(2) & 0x3Fu);
}

// The bytes that can begin an invisible character: the ASCII controls and the lead bytes of the
// two- and three-byte forms.
bool may_begin_invisible(unsigned char c) { return c < 0x20 || c == 0x7F || c == 0xC2 || c == 0xE2 || c == 0xEF; }

}  // namespace

std::vector<Diagnostic> invisible_characters(std::string_view text, const fs::path& file) {
    // A page can hold millions; past this many they are counted, not listed.
    constexpr std::size_t LISTED = 1000;
    std::vector<Diagnostic> found;
    std::size_t unlisted = 0;
    diag::LineIndex lines(text);
    std::size_t at = 0;
    while (at < text.size()) {
        if (!may_begin_invisible(static_cast<unsigned char>(text[at]))) {
            ++at;
            continue;
        }
        std::size_t length = 1;
        std::optional<std::string_view> name = invisible_name(text, at, length);
        // A Persian, Urdu or Indic half-space is part of its word.
        if (name && text::is_half_space(text, at)) name.reset();
        bool byte_order_mark = at == 0 && text.starts_with("\xEF\xBB\xBF");
        if (name && !byte_order_mark && found.size() > LISTED) {
            ++unlisted;
        } else if (name && !byte_order_mark) {
            Diagnostic diagnostic =
                diag::make_diagnostic(2104, ::fmt::format("U+{:04X} ({})", static_cast<std::uint32_t>(code_point_at(text, at, length)), *name));
            auto [line, column] = lines.line_column(at);
            diagnostic.line = line;
            diagnostic.column = column;
            diagnostic.path = file.string();
            found.push_back(std::move(diagnostic));
        }
        at += length;
    }
    if (unlisted > 0) {
        found.back().message += ::fmt::format(", and {} more invisible characters after it", text::group_thousands(unlisted));
    }
    return found;
}

bool is_image_file(std::string_view name) {
    if (name.empty()) return false;
    return images::is_processed_image(name) || has_extension(name, ".svg") || has_extension(name, ".gif");
}

void complete_templated_body_failure(const render::Templates& templates, Diagnostic& diagnostic) {
    if (diagnostic.code != 3001 && diagnostic.code != 3002) return;
    constexpr std::string_view unknown = " is unknown";
    if (std::string_view message = diagnostic.message; message.ends_with(unknown)) {
        std::string name(message.substr(0, message.size() - unknown.size()));
        std::string definition = ::fmt::format("macro {}(", name);
        for (const auto& [template_name, source] : templates.template_sources) {
            if (template_name.starts_with("content/") || source.find(definition) == std::string::npos) continue;
            diagnostic.notes.push_back(::fmt::format(
                "{0} is a macro in templates/{1}. Import it at the top of the page: {{% from \"{1}\" import {0} %}}", name,
                template_name));
            return;
        }
    }
    diagnostic.notes.emplace_back(
        "This page has allow-templating = true, so {{ }}, {% %} and {# #} are template code. To show them as text, "
        "put them between {% raw %} and {% endraw %}.");
}

std::string summary_value_text(std::string_view summary, std::string_view url) {
    constexpr std::string_view fragment_link = " href=\"#";
    std::string out;
    out.reserve(summary.size());
    std::size_t from = 0;
    for (std::size_t at = summary.find(fragment_link); at != std::string_view::npos;
         at = summary.find(fragment_link, from)) {
        out.append(summary.substr(from, at + fragment_link.size() - 1 - from));
        out.append(url);
        from = at + fragment_link.size() - 1;
    }
    out.append(summary.substr(from));
    return out;
}

std::optional<std::uint32_t> front_key_line(std::string_view text, std::size_t body_start, std::string_view key) {
    std::uint32_t line = 1;
    std::size_t start = 0;
    while (start < body_start) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        if (text::trim_start(text.substr(start, end - start)).starts_with(key)) return line;
        start = end + 1;
        ++line;
    }
    return std::nullopt;
}

namespace {

// The content's copied files, found by a site path as pages write them: the path a file is published
// at, or one that names any of its folders as on disk ("/My Trip/x.jpg" for a folder published as
// my-trip/), which a relative address from a page in such a folder gives as well.
class SiteFiles {
public:
    explicit SiteFiles(const std::vector<CopiedFile>& copied) {
        for (const CopiedFile& file : copied) {
            by_output_.emplace(file.output, &file);
            if (file.source != file.output) add_renamed_folders(file);
        }
    }

    const CopiedFile* find(std::string_view site_path) const {
        if (!site_path.starts_with('/')) return nullptr;
        auto file = by_output_.find(published_path(site_path.substr(1)));
        return file == by_output_.end() ? nullptr : file->second;
    }

private:
    // Each folder's segment under its published parent, keyed by that parent's path and the name
    // on disk, for the folders whose names are not their segments.
    void add_renamed_folders(const CopiedFile& file) {
        std::string parent;
        std::size_t source_at = 0;
        std::size_t output_at = 0;
        for (;;) {
            const std::size_t source_end = file.source.find('/', source_at);
            const std::size_t output_end = file.output.find('/', output_at);
            if (source_end == std::string::npos || output_end == std::string::npos) return;
            const std::string_view name = std::string_view(file.source).substr(source_at, source_end - source_at);
            const std::string_view segment = std::string_view(file.output).substr(output_at, output_end - output_at);
            if (name != segment) segments_.try_emplace(parent + std::string(name), segment);
            parent.append(segment).push_back('/');
            source_at = source_end + 1;
            output_at = output_end + 1;
        }
    }

    // The output path of a path below the site root whose folders may be named as on disk.
    std::string published_path(std::string_view path) const {
        if (segments_.empty()) return std::string(path);
        std::string published;
        for (std::size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/')) {
            std::string folder = published + std::string(path.substr(0, slash));
            auto renamed = segments_.find(folder);
            published = renamed == segments_.end() ? std::move(folder) : published + renamed->second;
            published.push_back('/');
            path.remove_prefix(slash + 1);
        }
        return published.append(path);
    }

    std::map<std::string, const CopiedFile*, std::less<>> by_output_;
    std::map<std::string, std::string, std::less<>> segments_;
};

std::string site_path_of(const CopiedFile& file) { return "/" + file.output; }

// The page-preparation step's working state.
struct Preparation {
    SiteBuild& site;
    SiteFiles files;
    Clock::duration image_time{0};
};

// The copied file the build publishes at the site path or under another spelling of it; none for
// a draft's file, since what a draft holds is not shown on other pages either.
const CopiedFile* published_file(const Preparation& prep, std::string_view site_path) {
    const CopiedFile* file = prep.files.find(site_path);
    return file != nullptr && draft_of_output(prep.site, file->output) == nullptr ? file : nullptr;
}

// An SVG's size stands on its root element, at the start of the file.
constexpr std::uint64_t SVG_HEAD_BYTES = 1024 * 1024;
// A GIF's size is in its first 13 bytes, read with its colour table of up to 768 bytes.
constexpr std::uint64_t GIF_HEAD_BYTES = 1024;

// The start of a file, so that the size of an image of any length is read in bounded memory.
std::optional<std::string> file_head(const CopiedFile& file, std::uint64_t bytes) {
    auto read = paths::read_found_file_start(file.file, file.found, bytes);
    if (auto* head = std::get_if<paths::FileBytes>(&read)) return std::move(head->bytes);
    return std::nullopt;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> svg_size(const CopiedFile& file) {
    std::optional<std::string> svg = file_head(file, SVG_HEAD_BYTES);
    return svg ? checks::svg_intrinsic_size(*svg) : std::nullopt;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> gif_size(const CopiedFile& file) {
    std::optional<std::string> gif = file_head(file, GIF_HEAD_BYTES);
    if (!gif) return std::nullopt;
    auto decoder = images::open_image_decoder_bytes(std::move(*gif), "gif");
    const images::ImageDecoder* opened = std::get_if<images::ImageDecoder>(&decoder);
    if (opened == nullptr) return std::nullopt;
    return std::pair{opened->width(), opened->height()};
}

// A variant name of the plan too long for a file name: its stem is the source's
// name, which the file system held, but the variants add to it.
std::optional<std::string_view> overlong_variant_name(const images::ImagePlan& plan) {
    for (const images::VariantFile& variant : plan.variants) {
        if (variant.name.size() > paths::NAME_MAX_BYTES) return variant.name;
    }
    return std::nullopt;
}

// Sizes for SVG and GIF images, a plan for every converted one, each under the path the file is
// published at and at most once per build, except that a failed plan is tried, and reported, again
// wherever the image is met.
void plan_site_image(Preparation& prep, const CopiedFile& source) {
    SiteBuild& site = prep.site;
    const std::string src = site_path_of(source);
    if (has_extension(src, ".svg")) {
        if (!site.image_sizes.contains(src)) site.image_sizes.emplace(src, svg_size(source));
    } else if (has_extension(src, ".gif")) {
        if (!site.image_sizes.contains(src)) site.image_sizes.emplace(src, gif_size(source));
    } else if (!site.result.plans.contains(src) && images::is_processed_image(src)) {
        auto planned = images::plan_image(source.file, src, site.config.images, source.found);
        std::optional<Diagnostic> problem;
        if (auto* failure = std::get_if<images::ImageFailure>(&planned)) {
            problem = diag::make_diagnostic(4001, ::fmt::format("can't read image: {}", failure->message));
        } else if (std::optional<std::string_view> name = overlong_variant_name(std::get<images::ImagePlan>(planned))) {
            problem = diag::make_diagnostic(4001, ::fmt::format("the image's versions get names of {}", paths::name_length_text(*name)));
            problem->notes.emplace_back("Give the image a shorter file name.");
        }
        if (!problem) {
            site.result.plans.emplace(src, std::move(std::get<images::ImagePlan>(planned)));
            return;
        }
        problem->path = source.file.string();
        diag::push_diagnostic(site.diags, std::move(*problem));
    }
}

// A page's image that is a file of the site is addressed by the path it is published at, however
// the page spelt it, and planned there.
void plan_page_image(Preparation& prep, markdown::ImageRef& image) {
    const CopiedFile* file = published_file(prep, images::image_site_path(image.src));
    if (file == nullptr) return;
    image.src = checks::percent_encode_path(site_path_of(*file));
    plan_site_image(prep, *file);
}

// Renders a body with allow-templating as the template "content/{source}"; none, with its problems
// pushed and the page marked failed, when that does not work.
std::optional<std::string> render_templated_body(SiteBuild& site, std::size_t index, std::string body,
                                                 std::set<std::string>& template_deps) {
    const PageRecord& page = site.result.scan.pages[index];
    render::Templates& templates = *site.templates;
    std::string name = "content/" + page.source;
    auto first_line = 1 + static_cast<std::uint64_t>(std::count(page.text.begin(), page.text.begin() + page.body_start, '\n'));
    std::vector<Diagnostic> problems;
    std::optional<std::string> rendered;
    if (debug::rewrite_debug_tags(templates, name, body, {page.file, first_line}, problems)) {
        render::begin_page_render(page.link_base);
        auto started = Clock::now();
        auto outcome = render::render_named_template(templates, name,
                                                     render::page_context(jinja::Value(site.result.page_objects[index])));
        if (auto* text = std::get_if<std::string>(&outcome)) {
            rendered = std::move(*text);
        } else {
            problems.push_back(std::move(std::get<Diagnostic>(outcome)));
            render::take_skip_reason();
        }
        site.result.stats.template_time += Clock::now() - started;
        template_deps = render::template_dependencies(templates, name);
    }
    if (problems.empty()) return rendered;
    for (Diagnostic& problem : problems) {
        complete_templated_body_failure(templates, problem);
        diag::push_diagnostic(site.diags, std::move(problem));
    }
    site.templating_failed.insert(index);
    return std::nullopt;
}

markdown::MarkdownOutput convert_body(const SiteBuild& site, const PageRecord& page, std::string_view body,
                                      std::vector<Diagnostic>& problems) {
    markdown::MarkdownOptions options;
    if (page.summary_lang != page.lang) options.summary_lang = page.summary_lang;
    options.guess_code_lang = page.front.autodetect_code_lang.value_or(site.config.autodetect_code_lang);
    markdown::MarkdownSource source{page.file.string(), page.text, page.body_start};
    return markdown::render_markdown(body, page.link_base, source, options, problems);
}

// What a page's own text gives before anything shared is touched: its invisible characters and its
// converted Markdown, with the problems of each in order, its code block rows, and, when it has no
// image to fill in, the text of its summary value and its body HTML packed (taken out of
// `markdown`), since every page's body waits for the render.
struct Conversion {
    std::vector<Diagnostic> invisible;
    markdown::MarkdownOutput markdown;
    std::vector<Diagnostic> problems;
    std::vector<CodeBlockRow> code_rows;
    std::optional<std::string> summary_text;
    std::optional<textutil::PackedText> html;
    // The body and the summary as pages show them, with their findings.
    std::vector<checks::ShownText> shown;
};

// The body HTML, packed, and its buffer let go.
textutil::PackedText pack_body(const SiteBuild& site, std::string& html) {
    textutil::PackedText packed = site.body_packer.pack(html);
    std::string().swap(html);
    return packed;
}

// Gives the structure findings of a text the places of the faults its Markdown has, which the
// same check found in the same order before the images were put in.
void place_in_file(checks::ShownText& text, const std::vector<markdown::StructureFault>& faults) {
    std::vector<Diagnostic*> structure;
    for (checks::ShownFinding& found : text.findings) {
        if (found.diagnostic.code == 2109) structure.push_back(&found.diagnostic);
    }
    if (structure.size() != faults.size()) return;
    for (std::size_t i = 0; i < faults.size(); ++i) {
        if (structure[i]->message != faults[i].message || faults[i].line == 0) continue;
        structure[i]->line = faults[i].line;
        structure[i]->column = faults[i].column;
    }
}

// The line of the first Markdown image of the page written with each address, or with the address
// percent-encoded as pictures write it.
std::unordered_map<std::string, std::uint64_t> image_lines(const std::vector<markdown::ImageRef>& page_images) {
    std::unordered_map<std::string, std::uint64_t> line_of;
    for (const markdown::ImageRef& image : page_images) {
        line_of.try_emplace(image.src, image.line);
        line_of.try_emplace(checks::percent_encode_path(images::image_site_path(image.src)), image.line);
    }
    return line_of;
}

// Gives the image findings of the texts the line of the page's Markdown image they are about, found
// by the address its markup writes. The lines are looked up only for a page with such findings.
void place_images(std::initializer_list<checks::ShownText*> texts, const std::vector<markdown::ImageRef>& page_images) {
    std::optional<std::unordered_map<std::string, std::uint64_t>> line_of;
    for (checks::ShownText* text : texts) {
        for (checks::ShownFinding& found : text->findings) {
            if (found.diagnostic.code != 2105 && found.diagnostic.code != 2106) continue;
            if (!line_of) line_of = image_lines(page_images);
            const std::vector<htmlscan::HtmlTag> tags = htmlscan::tokenize(found.tag);
            const std::string src(tags.empty() ? std::string_view() : tags.front().first_attr("src").value_or(""));
            if (auto written = line_of->find(src); written != line_of->end())
                found.diagnostic.line = static_cast<std::uint32_t>(written->second);
        }
    }
}

// The findings of the page's body and summary, as pages show them, placed in the page file: a
// structure fault at its line and column, one about a Markdown image at the image's line, unless
// the body was rendered as a template first and so has lines of its own. A fault of the summary alone, such as one cut inside an element, says so.
std::vector<checks::ShownText> shown_text_findings(const PageRecord& page, const markdown::MarkdownOutput& markdown,
                                                   std::string_view html, std::string_view summary_text) {
    // Pictures and the summary's links are well formed, so a text has structure faults only when
    // its Markdown's HTML had them.
    checks::ShownText body = checks::shown_findings(html, page.file, !markdown.html_faults.empty());
    checks::ShownText summary = checks::shown_findings(summary_text, page.file, !markdown.summary_faults.empty());
    if (page.front.allow_templating != true) {
        place_in_file(body, markdown.html_faults);
        place_in_file(summary, markdown.summary_faults);
        place_images({&body, &summary}, markdown.images);
    }
    const auto place = [](const Diagnostic& found) {
        return std::tuple<std::uint16_t, std::string_view, std::optional<std::uint32_t>, std::optional<std::uint32_t>>(
            found.code, found.message, found.line, found.column);
    };
    std::set<decltype(place(Diagnostic()))> in_body;
    for (const checks::ShownFinding& found : body.findings) in_body.insert(place(found.diagnostic));
    const std::string_view cut = markdown.has_more ? "its text before <!--more-->" : "its first paragraph";
    for (checks::ShownFinding& in_summary : summary.findings) {
        if (!in_body.contains(place(in_summary.diagnostic)))
            in_summary.diagnostic.notes.push_back(::fmt::format("In the page's summary: {}", cut));
    }
    std::vector<checks::ShownText> texts;
    texts.push_back(std::move(body));
    texts.push_back(std::move(summary));
    return texts;
}

void convert_into(const SiteBuild& site, const PageRecord& page, std::string_view body, Conversion& conversion) {
    conversion.markdown = convert_body(site, page, body, conversion.problems);
    for (const markdown::CodeBlockNote& note : conversion.markdown.code_blocks) {
        conversion.code_rows.push_back({page.file, static_cast<std::uint32_t>(note.line), note.language});
    }
    if (!conversion.markdown.images.empty()) return;
    conversion.summary_text = summary_value_text(conversion.markdown.summary, page.url);
    conversion.shown = shown_text_findings(page, conversion.markdown, conversion.markdown.html, *conversion.summary_text);
    conversion.html = pack_body(site, conversion.markdown.html);
}

Conversion convert_page(const SiteBuild& site, const PageRecord& page) {
    Conversion conversion;
    conversion.invisible = invisible_characters(page.text, page.file);
    convert_into(site, page, std::string_view(page.text).substr(page.body_start), conversion);
    return conversion;
}

bool left_out_as_draft(const SiteBuild& site, const PageRecord& page) {
    return !site.options.drafts && page.front.draft == true;
}

// The pages without allow-templating depend on nothing shared, so they are converted on worker
// threads up front; everything they touch in the build happens afterwards, in preparation order,
// so diagnostics and results are those of one thread.
std::vector<std::optional<Conversion>> convert_plain_pages(const SiteBuild& site) {
    const std::vector<PageRecord>& pages = site.result.scan.pages;
    std::vector<std::size_t> plain;
    for (std::size_t index = 0; index < pages.size(); ++index) {
        if (pages[index].front.allow_templating != true && !left_out_as_draft(site, pages[index])) plain.push_back(index);
    }
    std::vector<std::optional<Conversion>> converted(pages.size());
    for_each_index(plain.size(), [&](std::size_t at) { converted[plain[at]] = convert_page(site, pages[plain[at]]); });
    return converted;
}

images::MarkupContext markup_context(const SiteBuild& site) {
    return images::MarkupContext{site.result.plans, site.config, site.image_sizes};
}

void prepare_page(Preparation& prep, std::size_t index, std::optional<Conversion> conversion) {
    SiteBuild& site = prep.site;
    const PageRecord& page = site.result.scan.pages[index];
    if (left_out_as_draft(site, page)) {
        ++site.result.stats.drafts_skipped;
        return;
    }
    PreparedPage prepared;
    if (!conversion) {
        for (Diagnostic& found : invisible_characters(page.text, page.file)) diag::push_diagnostic(site.diags, std::move(found));
        std::optional<std::string> rendered =
            render_templated_body(site, index, page.text.substr(page.body_start), prepared.template_deps);
        if (!rendered) return;
        conversion.emplace();
        convert_into(site, page, *rendered, *conversion);
    }
    for (Diagnostic& found : conversion->invisible) diag::push_diagnostic(site.diags, std::move(found));
    for (Diagnostic& problem : conversion->problems) diag::push_diagnostic(site.diags, std::move(problem));
    std::ranges::move(conversion->code_rows, std::back_inserter(site.result.code_block_notes));
    prepared.markdown = std::move(conversion->markdown);
    markdown::MarkdownOutput& output = prepared.markdown;
    // Only images leave placeholders to fill.
    if (!conversion->summary_text) {
        auto started = Clock::now();
        for (markdown::ImageRef& image : output.images) plan_page_image(prep, image);
        images::MarkupContext context = markup_context(site);
        output.html = markdown::fill_image_placeholders(output.html, output.images, context, markdown::MAX_PAGE_HTML_BYTES);
        output.summary = markdown::fill_image_placeholders(output.summary, output.images, context, markdown::MAX_PAGE_HTML_BYTES);
        // Pictures can take a page past its HTML limit; it is then refused as a page whose Markdown did.
        if (output.html.size() > markdown::MAX_PAGE_HTML_BYTES || output.summary.size() > markdown::MAX_PAGE_HTML_BYTES) {
            diag::push_diagnostic(site.diags, markdown::html_too_large(page.file.string()));
            output = {};
        }
        prep.image_time += Clock::now() - started;
        conversion->summary_text = summary_value_text(output.summary, page.url);
        conversion->shown = shown_text_findings(page, output, output.html, *conversion->summary_text);
        conversion->html = pack_body(site, output.html);
    }
    for (checks::ShownText& text : conversion->shown) site.shown_texts.add(std::move(text));
    prepared.html = std::move(*conversion->html);
    site.result.page_objects[index]->set_summary(jinja::Value::safe(std::move(*conversion->summary_text)));
    site.prepared[index] = std::move(prepared);
}

// Pages without allow-templating first, so that templated bodies can read their summaries.
std::vector<std::size_t> preparation_order(const std::vector<PageRecord>& pages) {
    std::vector<std::size_t> order;
    order.reserve(pages.size());
    for (std::size_t index = 0; index < pages.size(); ++index) {
        if (pages[index].front.allow_templating != true) order.push_back(index);
    }
    for (std::size_t index = 0; index < pages.size(); ++index) {
        if (pages[index].front.allow_templating == true) order.push_back(index);
    }
    return order;
}

void collect_linked_paths(SiteBuild& site) {
    for (const std::optional<PreparedPage>& prepared : site.prepared) {
        if (!prepared) continue;
        for (const markdown::LinkRef& link : prepared->markdown.links) {
            site.linked_paths.insert(images::image_site_path(link.url.substr(0, link.url.find_first_of("?#"))));
        }
    }
}

void report_bad_cover(SiteBuild& site, const PageRecord& page, std::string_view reason) {
    Diagnostic diagnostic = diag::make_diagnostic(4003, ::fmt::format("cover \"{}\" {}", *page.front.cover, reason));
    diagnostic.path = page.file.string();
    diagnostic.line = front_key_line(page.text, page.body_start, "cover");
    diag::push_diagnostic(site.diags, std::move(diagnostic));
}

// The published file of the page's cover, which is the first picture of the page's own files when
// the front matter names none.
const CopiedFile* choose_cover(Preparation& prep, const PageRecord& page, const PreparedPage& prepared) {
    if (page.front.cover) {
        std::string resolved = images::image_site_path(links::resolve_link(page.link_base, *page.front.cover));
        const CopiedFile* file = prep.files.find(resolved);
        const SharedPath* draft = file != nullptr ? draft_of_output(prep.site, file->output) : nullptr;
        if (file == nullptr) {
            report_bad_cover(prep.site, page, "doesn't exist");
        } else if (draft != nullptr) {
            report_bad_cover(prep.site, page,
                             ::fmt::format("is a file of a draft, which is not published ({})", paths::relative_display(*draft)));
        } else if (!is_image_file(file->output)) {
            report_bad_cover(prep.site, page, "is not an image");
        } else {
            return file;
        }
        return nullptr;
    }
    for (const markdown::ImageRef& image : prepared.markdown.images) {
        const CopiedFile* file = published_file(prep, images::image_site_path(image.src));
        if (file != nullptr && is_image_file(file->output)) return file;
    }
    return nullptr;
}

void prepare_covers(Preparation& prep) {
    SiteBuild& site = prep.site;
    const std::vector<PageRecord>& pages = site.result.scan.pages;
    std::vector<const CopiedFile*> covers(pages.size(), nullptr);
    for (std::size_t index = 0; index < pages.size(); ++index) {
        if (site.prepared[index]) covers[index] = choose_cover(prep, pages[index], *site.prepared[index]);
        if (covers[index] != nullptr) site.covers[index] = site_path_of(*covers[index]);
    }
    // A cover taken from the page's own images was planned with them, and a failure reported there.
    for (std::size_t index = 0; index < pages.size(); ++index) {
        if (covers[index] != nullptr && pages[index].front.cover) plan_site_image(prep, *covers[index]);
    }
}

}  // namespace

void prepare_pages(SiteBuild& site) {
    const std::vector<PageRecord>& pages = site.result.scan.pages;
    site.prepared.assign(pages.size(), std::nullopt);
    site.covers.assign(pages.size(), std::nullopt);
    Preparation prep{site, SiteFiles(site.result.scan.copied), {}};
    std::vector<std::optional<Conversion>> converted = convert_plain_pages(site);
    for (std::size_t index : preparation_order(pages)) prepare_page(prep, index, std::move(converted[index]));
    auto started = Clock::now();
    collect_linked_paths(site);
    prepare_covers(prep);
    site.result.stats.image_time += prep.image_time + (Clock::now() - started);
}

}  // namespace qel::build
