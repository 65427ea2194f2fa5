// The site build's late page fields, render jobs and render loop: every output of every prepared
// page (its main output, its for-each value outputs and their pagination pages) claims its path
// and is rendered through its template; equal failures are reported once, then slow pages.

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>

#include "build.h"
#include "build_pages.h"
#include "build_prepare.h"
#include "build_workers.h"
#include "codes.h"
#include "pageval.h"
#include "paths.h"
#include "text.h"

namespace qel::build {

namespace fs = std::filesystem;

namespace {

// Whether `a` comes before `b` in a map keyed by paths, for paths made by joining names to one
// folder: their texts compared with '/' before every other byte, far cheaper than comparing paths.
bool joined_path_before(const fs::path& a, const fs::path& b) {
    auto rank = [](char c) { return c == '/' ? 0 : static_cast<unsigned char>(c) + 1; };
    return std::lexicographical_compare(a.native().begin(), a.native().end(), b.native().begin(), b.native().end(),
                                        [&rank](char x, char y) { return rank(x) < rank(y); });
}

// Fills a map keyed by page files, each entry placed at the end when the order above holds, as it
// does for the files of a scan, and where it belongs otherwise.
template <typename Value>
void insert_by_path(std::map<SharedPath, Value, std::less<>>& map, std::vector<std::pair<SharedPath, Value>> entries) {
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return joined_path_before(a.first, b.first); });
    for (auto& [path, value] : entries) map.insert_or_assign(map.end(), std::move(path), std::move(value));
}

}  // namespace

void set_late_page_fields(SiteBuild& site) {
    const std::vector<PageRecord>& pages = site.result.scan.pages;
    std::vector<LateSource> sources(pages.size());
    for (std::size_t index = 0; index < pages.size(); ++index) {
        if (!site.prepared[index]) continue;
        sources[index].markdown = &site.prepared[index]->markdown;
        sources[index].content = &site.prepared[index]->html;
        if (const std::optional<std::string>& cover = site.covers[index]) {
            sources[index].cover = images::image_value(*cover, site.result.plans, site.image_sizes);
        }
    }
    std::vector<std::vector<std::size_t>> linking =
        set_late_fields(site.result.page_objects, pages, sources, address_map(pages));
    std::vector<std::size_t> built;
    for (std::size_t index = 0; index < pages.size(); ++index) {
        if (site.prepared[index]) built.push_back(index);
    }
    std::vector<std::pair<SharedPath, std::vector<SharedPath>>> backlinks;
    backlinks.reserve(built.size());
    for (std::size_t page : built) {
        std::vector<SharedPath> files;
        files.reserve(linking[page].size());
        for (std::size_t source : linking[page]) files.push_back(pages[source].file);
        backlinks.emplace_back(pages[page].file, std::move(files));
    }
    insert_by_path(site.result.backlinks_by_file, std::move(backlinks));
    pageval::set_related_index(site.result.page_objects, pages);
    set_neighbours(*site.page_list, site.result.page_objects, pages);
}

std::vector<Diagnostic> slow_page_warnings(const std::vector<RenderTiming>& timings, const std::vector<PageRecord>& pages) {
    std::vector<Diagnostic> warnings;
    if (timings.empty()) return warnings;
    std::vector<std::chrono::nanoseconds> sorted;
    for (const RenderTiming& timing : timings) sorted.push_back(timing.duration);
    std::sort(sorted.begin(), sorted.end());
    std::chrono::nanoseconds median = sorted[sorted.size() / 2];
    std::chrono::nanoseconds threshold = 20 * median;
    for (const RenderTiming& timing : timings) {
        std::chrono::nanoseconds took = timing.duration;
        bool slow = took > std::chrono::seconds(1) || (took > threshold && took >= std::chrono::milliseconds(100));
        if (!slow) continue;
        auto seconds = [](std::chrono::nanoseconds d) { return std::chrono::duration<double>(d).count(); };
        Diagnostic warning =
            diag::make_diagnostic(3004, ::fmt::format("slow page, {:.1f} s (median {:.3f} s)", seconds(took), seconds(median)));
        warning.path = pages[timing.page].file.string();
        warning.notes.push_back(::fmt::format(
            "Rendered with templates/{}. Big loops over pages() are the usual cause.", timing.template_name));
        warnings.push_back(std::move(warning));
    }
    return warnings;
}

std::string failure_group_note(const fs::path& first, std::size_t failures) {
    std::string shown = paths::relative_display(first);
    if (failures <= 1) return ::fmt::format("While rendering {}", shown);
    if (failures == 2) return ::fmt::format("While rendering {} and 1 other page", shown);
    return ::fmt::format("While rendering {} and {} other pages", shown, failures - 1);
}

namespace {

using Clock = std::chrono::steady_clock;

// One output page handed to the render step.
struct RenderUnit {
    std::size_t page = 0;
    const std::string* template_name = nullptr;
    const std::string* job_url = nullptr;
    std::uint64_t number = 1;
    std::string url;
    std::string output_path;
    bool main_first = false;
    jinja::Value value;
};

// What rendering one output page gave, kept until it is taken over in page order.
struct RenderedUnit {
    std::string output_path;
    bool main_first = false;
    std::chrono::nanoseconds took{0};
    std::vector<debug::DebugUse> debug_uses;
    // Success: the page and its inputs, with what its pages() calls listed.
    std::optional<RenderedPage> rendered;
    OutputInputs inputs;
    std::vector<render::ListedSelection> listed;
    // Failure: the problem, and the reason when the template called skip.
    std::optional<Diagnostic> failure;
    std::optional<std::string> skip_reason;
};

// Everything one page's outputs gave: what the page's template check and for-each values
// reported, and the rendered output pages of each job in order. Rendered without claiming, so a
// job may hold pages that a taken path leaves out when the results are taken over.
struct PageRender {
    bool usable = false;
    std::optional<Diagnostic> missing_template;
    std::vector<Diagnostic> value_findings;
    std::vector<std::string> for_each_urls;
    std::vector<std::vector<RenderedUnit>> jobs;
};

// Output pages that rendered the same failure, with the first one's diagnostic.
struct FailureGroup {
    Diagnostic first;
    std::vector<fs::path> pages;
};

struct RenderLoop {
    SiteBuild& site;
    std::vector<RenderTiming> timings;
    // By the failure's rendered text.
    std::map<std::string, FailureGroup> failures;
    // Each built page and its template, put in the result at the end.
    std::vector<std::pair<std::size_t, std::string>> page_templates;
};

// One output of a page: its address and the values that its template sees in place of, or
// besides, the page's own.
struct RenderJob {
    std::string url;
    pageval::FieldMap overrides;
};

// One for-each value: its first spelling and the pages that carry it, in page-list order.
struct ForEachValue {
    std::string text;
    std::vector<std::size_t> pages;
};

std::string pagination_url(std::string_view base, std::uint64_t number) {
    return number < 2 ? std::string(base) : ::fmt::format("{}page/{}/", base, number);
}

std::string output_path_of_url(std::string_view url) {
    while (url.starts_with('/')) url.remove_prefix(1);
    return std::string(url) + "index.html";
}

std::string page_template_name(const PageRecord& record) { return record.front.template_name.value_or("page.html"); }

SharedPath template_file(const SiteBuild& site, const std::string& name) {
    if (auto known = site.template_files.find(name); known != site.template_files.end()) return known->second;
    return site.config.root / "templates" / name;
}

OutputInputs render_inputs(const SiteBuild& site, std::size_t page, const std::string& template_name) {
    OutputInputs inputs;
    const PageRecord& record = site.result.scan.pages[page];
    inputs.sources.insert(record.file);
    for (const std::string& name : render::template_dependencies(*site.templates, template_name)) {
        inputs.templates.insert(template_file(site, name));
    }
    for (const std::string& name : site.prepared[page]->template_deps) {
        if (!name.starts_with("content/")) inputs.templates.insert(template_file(site, name));
    }
    inputs.settings_file = true;
    return inputs;
}

std::vector<std::pair<std::string, std::uint32_t>> source_refs(const markdown::MarkdownOutput& markdown) {
    std::vector<std::pair<std::string, std::uint32_t>> refs;
    refs.reserve(markdown.links.size() + markdown.images.size());
    for (const markdown::LinkRef& link : markdown.links) refs.emplace_back(link.url, static_cast<std::uint32_t>(link.line));
    for (const markdown::ImageRef& image : markdown.images) refs.emplace_back(image.src, static_cast<std::uint32_t>(image.line));
    return refs;
}

// Renders one output page with the render state of this thread; the number of pages its template
// asked for goes into `page_count`.
RenderedUnit render_unit(const SiteBuild& site, const RenderUnit& unit, std::uint64_t& page_count) {
    const PageRecord& record = site.result.scan.pages[unit.page];
    RenderedUnit result;
    result.output_path = unit.output_path;
    result.main_first = unit.main_first;
    render::begin_page_render(record.link_base);
    render::set_pagination_state(*unit.job_url, unit.number);
    render::take_skip_reason();
    auto started = Clock::now();
    auto outcome = render::render_named_template(*site.templates, *unit.template_name, render::page_context(unit.value));
    result.took = Clock::now() - started;
    result.debug_uses = debug::take_debug_entries();
    page_count = render::pagination_state().page_count;
    result.skip_reason = render::take_skip_reason();
    if (auto* failure = std::get_if<Diagnostic>(&outcome)) {
        result.failure = std::move(*failure);
        return result;
    }
    result.inputs = render_inputs(site, unit.page, *unit.template_name);
    result.listed = render::take_dependencies();
    result.rendered = RenderedPage{unit.output_path, unit.url, std::move(std::get<std::string>(outcome)), record.file, {}, *unit.template_name};
    if (unit.main_first) result.rendered->source_refs = source_refs(site.prepared[unit.page]->markdown);
    finish_rendered_page(site, *result.rendered);
    return result;
}

// The page value of one output page: the page itself, or the page seen through its overrides.
jinja::Value page_value(const SiteBuild& site, std::size_t page, pageval::FieldMap overrides) {
    const std::shared_ptr<pageval::PageObj>& object = site.result.page_objects[page];
    if (overrides.empty()) return jinja::Value(std::static_pointer_cast<jinja::Object>(object));
    return jinja::Value(std::static_pointer_cast<jinja::Object>(std::make_shared<pageval::Variant>(object, std::move(overrides))));
}

// Page 1, 2, ... of one job while the render before succeeded and asked for more pages.
std::vector<RenderedUnit> render_job(const SiteBuild& site, std::size_t page, const std::string& template_name,
                                     const RenderJob& job, bool main_job) {
    const PageRecord& record = site.result.scan.pages[page];
    std::vector<RenderedUnit> units;
    for (std::uint64_t number = 1;; ++number) {
        RenderUnit unit;
        unit.page = page;
        unit.template_name = &template_name;
        unit.job_url = &job.url;
        unit.number = number;
        unit.url = pagination_url(job.url, number);
        unit.main_first = main_job && number == 1;
        unit.output_path = unit.main_first ? record.folder + "index.html" : output_path_of_url(unit.url);
        pageval::FieldMap overrides = job.overrides;
        if (number >= 2) overrides.insert_or_assign("url", jinja::Value(unit.url));
        unit.value = page_value(site, page, std::move(overrides));
        std::uint64_t page_count = 1;
        bool failed = units.emplace_back(render_unit(site, unit, page_count)).failure.has_value();
        if (failed || page_count < number + 1) return units;
    }
}

// The for-each values of a page's key, text items only, from every built, listed main version.
std::vector<std::string> for_each_texts(const PageRecord& record, const std::string& key) {
    std::vector<std::string> texts;
    if (key == "tags") {
        if (record.front.tags) texts = *record.front.tags;
        return texts;
    }
    auto value = record.front.extra.find(key);
    if (value == record.front.extra.end()) return texts;
    std::optional<jinja::ValueList> items = jinja::iterate(value->second);
    if (!items) return texts;
    for (const jinja::Value& item : *items) {
        if (item.is_string()) texts.push_back(item.as_string());
    }
    return texts;
}

// A value whose segment no folder name can hold is reported at the page that carries it, by
// check and build alike, and left out.
bool is_too_long_for_a_folder(const PageRecord& record, const std::string& key, const std::string& text,
                              const std::string& segment, std::vector<Diagnostic>& findings) {
    if (segment.size() <= paths::NAME_MAX_BYTES) return false;
    Diagnostic too_long = diag::make_diagnostic(
        2004, ::fmt::format("'{}' in {} gives a folder name of {}", text::shortened(text), key, paths::name_length_text(segment)));
    too_long.path = record.file.string();
    findings.push_back(std::move(too_long));
    return true;
}

constexpr std::string_view VALUE_ADDRESS_NOTE =
    "Values without letters or digits are named by their other characters, as \u2605 and +++ are, but white space and "
    "\" # % / < > ? [ \\ ] ^ ` { | } can't stand in an address, and a name can't be only '-' or begin with '.'. "
    "See: qel help tags";

// A value that no address can be made of (no text, or only what an address can't hold) gets no
// page; it is reported at the page that carries it, not dropped in silence.
bool has_no_address(const PageRecord& record, const std::string& key, const std::string& text, const std::string& segment,
                    std::vector<Diagnostic>& findings) {
    if (!segment.empty()) return false;
    Diagnostic unnamed = diag::make_diagnostic(
        2004, ::fmt::format("'{}' in {} gets no page: no address can be made of it", text::shortened(text), key));
    unnamed.path = record.file.string();
    unnamed.notes.emplace_back(VALUE_ADDRESS_NOTE);
    findings.push_back(std::move(unnamed));
    return true;
}

std::map<std::string, ForEachValue> for_each_values(const SiteBuild& site, const PageRecord& owner, const std::string& key,
                                                    std::vector<Diagnostic>& findings) {
    std::map<std::string, ForEachValue> values;
    const std::vector<PageRecord>& pages = site.result.scan.pages;
    for (const pageval::PageEntry& row : *site.page_list) {
        if (!row.page || !site.prepared[*row.page]) continue;
        const PageRecord& record = pages[*row.page];
        if (record.front.listed == false || !record.main_version) continue;
        for (std::string& text : for_each_texts(record, key)) {
            std::string segment = text::address_segment(text);
            if (has_no_address(record, key, text, segment, findings) ||
                is_too_long_for_a_folder(record, key, text, segment, findings))
                continue;
            auto [entry, fresh] = values.try_emplace(segment, ForEachValue{text, {}});
            if (!fresh && entry->second.text != text) {
                Diagnostic merge = diag::make_diagnostic(
                    2013, ::fmt::format("'{}' and '{}' are both published at {}{}/", entry->second.text, text, owner.url, segment));
                merge.path = record.file.string();
                findings.push_back(std::move(merge));
            }
            std::vector<std::size_t>& carriers = entry->second.pages;
            if (std::find(carriers.begin(), carriers.end(), *row.page) == carriers.end()) carriers.push_back(*row.page);
        }
    }
    return values;
}

// The main job first, then one job per for-each value in the order of their segments.
std::vector<RenderJob> page_jobs(const SiteBuild& site, std::size_t page, PageRender& render) {
    const PageRecord& record = site.result.scan.pages[page];
    std::vector<RenderJob> jobs(1);
    jobs[0].url = record.url;
    if (!record.front.for_each) return jobs;
    bool published = record.front.listed != false && record.front.draft != true;
    jinja::ValueList values;
    for (auto& [segment, value] : for_each_values(site, record, *record.front.for_each, render.value_findings)) {
        std::string url = ::fmt::format("{}{}/", record.url, segment);
        jinja::Value listed = page_list_value(site.result.page_objects, value.pages);
        jinja::ValueMap entry;
        entry.set("value", jinja::Value(value.text));
        entry.set("url", jinja::Value(url));
        entry.set("count", jinja::Value(static_cast<std::uint64_t>(value.pages.size())));
        entry.set("pages", listed);
        values.push_back(jinja::Value(std::move(entry)));
        RenderJob& job = jobs.emplace_back();
        job.url = url;
        job.overrides.emplace("value", jinja::Value(value.text));
        job.overrides.emplace("pages", listed);
        job.overrides.emplace("url", jinja::Value(url));
        job.overrides.emplace("is_front", jinja::Value(false));
        if (published) render.for_each_urls.push_back(std::move(url));
    }
    jinja::Value all_values(std::move(values));
    for (RenderJob& job : jobs) job.overrides.emplace("values", all_values);
    return jobs;
}

// Whether the page's template can be rendered: none of its templates failed to load, and it
// exists; the missing template's diagnostic otherwise.
bool template_usable(const SiteBuild& site, const PageRecord& record, const std::string& template_name,
                     std::optional<Diagnostic>& missing) {
    const render::Templates& templates = *site.templates;
    for (const std::string& name : render::template_dependencies(templates, template_name)) {
        if (templates.broken.contains(name)) return false;
    }
    if (templates.template_sources.contains(template_name)) return true;
    std::vector<std::string> names = render::template_names(templates);
    missing = diag::make_diagnostic(3003, ::fmt::format("template '{}' not found; templates/ has: {}", template_name, ::fmt::join(names, ", ")));
    missing->path = record.file.string();
    return false;
}

// Renders every output of a page; reads the build and changes nothing in it, so pages can be
// rendered on several threads at once.
PageRender render_page(const SiteBuild& site, std::size_t page) {
    PageRender render;
    if (!site.prepared[page]) return render;
    debug::set_debug_enabled(site.options.preview);
    const PageRecord& record = site.result.scan.pages[page];
    std::string template_name = page_template_name(record);
    render.usable = template_usable(site, record, template_name, render.missing_template);
    if (!render.usable) return render;
    std::vector<RenderJob> jobs = page_jobs(site, page, render);
    for (std::size_t job = 0; job < jobs.size(); ++job) render.jobs.push_back(render_job(site, page, template_name, jobs[job], job == 0));
    return render;
}

void record_failure(RenderLoop& loop, std::size_t page, RenderedUnit& unit) {
    SiteBuild& site = loop.site;
    if (unit.skip_reason) {
        site.result.stats.skipped.push_back({unit.output_path, std::move(*unit.skip_reason)});
        site.result.claims.sources.erase(unit.output_path);
        return;
    }
    Diagnostic& failure = *unit.failure;
    const fs::path& file = site.result.scan.pages[page].file;
    if (!failure.path) failure.path = file.string();
    std::string text = codes::render_diagnostic(failure, LEVEL_ERROR);
    auto [group, fresh] = loop.failures.try_emplace(std::move(text));
    if (fresh) group->second.first = std::move(failure);
    group->second.pages.push_back(file);
}

void take_over_unit(RenderLoop& loop, std::size_t page, const std::string& template_name, RenderedUnit& unit) {
    SiteBuild& site = loop.site;
    site.result.stats.template_time += unit.took;
    if (unit.main_first) loop.timings.push_back({unit.took, page, template_name});
    for (debug::DebugUse& use : unit.debug_uses) site.debug_uses.emplace(std::move(use.template_name), use.line);
    if (unit.failure) {
        record_failure(loop, page, unit);
        return;
    }
    unit.inputs.listed_pages = listed_pages_of(site, std::move(unit.listed));
    site.result.inputs.insert_or_assign(unit.output_path, std::move(unit.inputs));
    site.rendered.push_back(std::move(*unit.rendered));
}

// Takes over what one page's renders gave, claiming its output paths as a render on this thread
// would have: a path taken by an earlier claimant leaves out the page or ends the job there.
void take_over_page(RenderLoop& loop, std::size_t page, PageRender& render) {
    SiteBuild& site = loop.site;
    const PageRecord& record = site.result.scan.pages[page];
    std::string main_output = record.folder + "index.html";
    if (!site.prepared[page]) {
        if (site.templating_failed.contains(page)) claim_output(site.result.claims, main_output, record.file, site.diags);
        return;
    }
    ++site.result.stats.pages;
    std::string template_name = page_template_name(record);
    loop.page_templates.emplace_back(page, template_name);
    if (!claim_output(site.result.claims, main_output, record.file, site.diags)) return;
    if (!render.usable) {
        if (render.missing_template) diag::push_diagnostic(site.diags, std::move(*render.missing_template));
        return;
    }
    for (Diagnostic& found : render.value_findings) diag::push_diagnostic(site.diags, std::move(found));
    for (std::string& url : render.for_each_urls) site.for_each_urls.insert(std::move(url));
    for (std::vector<RenderedUnit>& job : render.jobs) {
        for (RenderedUnit& unit : job) {
            if (!unit.main_first && !claim_output(site.result.claims, unit.output_path, record.file, site.diags)) break;
            take_over_unit(loop, page, template_name, unit);
        }
    }
}

// How many rendered pages the build can hold at most: these renders, every alias and every
// templated file, so the list is made once at its full size instead of growing by doubling.
std::size_t rendered_page_bound(const SiteBuild& site, const std::vector<PageRender>& renders) {
    std::size_t bound = site.rendered.size() + site.result.scan.templated.size();
    for (const PageRender& render : renders) {
        for (const std::vector<RenderedUnit>& job : render.jobs) bound += job.size();
    }
    for (const PageRecord& record : site.result.scan.pages) bound += record.front.aliases ? record.front.aliases->size() : 0;
    return bound;
}

void report_failures(RenderLoop& loop) {
    for (auto& [text, group] : loop.failures) {
        group.first.notes.push_back(failure_group_note(group.pages.front(), group.pages.size()));
        diag::push_diagnostic(loop.site.diags, std::move(group.first));
    }
}

}  // namespace

void render_pages(SiteBuild& site) {
    std::size_t count = site.result.scan.pages.size();
    for (const auto& [name, source] : site.templates->template_sources) {
        if (!name.starts_with("content/")) site.template_files.emplace(name, site.config.root / "templates" / name);
    }
    std::vector<PageRender> renders(count);
    render::on_render_stack([&] {
        for_each_index(count, [&](std::size_t page) { renders[page] = render_page(site, page); });
    });
    site.rendered.reserve(rendered_page_bound(site, renders));
    RenderLoop loop{site, {}, {}, {}};
    for (std::size_t page = 0; page < count; ++page) {
        take_over_page(loop, page, renders[page]);
        renders[page] = PageRender{};
    }
    std::vector<std::pair<SharedPath, std::string>> page_templates;
    page_templates.reserve(loop.page_templates.size());
    for (auto& [page, template_name] : loop.page_templates) {
        page_templates.emplace_back(site.result.scan.pages[page].file, std::move(template_name));
    }
    insert_by_path(site.result.page_templates, std::move(page_templates));
    report_failures(loop);
    for (Diagnostic& slow : slow_page_warnings(loop.timings, site.result.scan.pages)) diag::push_diagnostic(site.diags, std::move(slow));
}

}  // namespace qel::build
