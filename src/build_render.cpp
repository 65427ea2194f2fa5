// The site build's late page fields, render jobs and render loop: every output of every prepared
// page (its main output, its for-each value outputs and their pagination pages) claims its path
// and is rendered through its template; equal failures are reported once, then slow pages.

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

#include "build.h"
#include "build_pages.h"
#include "build_prepare.h"
#include "codes.h"
#include "pageval.h"
#include "paths.h"
#include "text.h"

namespace qel::build {

namespace fs = std::filesystem;


void set_late_page_fields(SiteBuild& site) {
    const std::vector<PageRecord>& pages = site.result.scan.pages;
    std::vector<LateSource> sources(pages.size());
    for (std::size_t index = 0; index < pages.size(); ++index) {
        if (!site.prepared[index]) continue;
        sources[index].markdown = &site.prepared[index]->markdown;
        if (const std::optional<std::string>& cover = site.covers[index]) {
            sources[index].cover = images::image_value(*cover, site.result.plans, site.image_sizes);
        }
    }
    std::vector<std::vector<std::size_t>> linking =
        set_late_fields(site.result.page_objects, pages, sources, address_map(pages));
    for (std::size_t index = 0; index < pages.size(); ++index) {
        if (!site.prepared[index]) continue;
        std::vector<fs::path>& files = site.result.backlinks_by_file[pages[index].file];
        for (std::size_t source : linking[index]) files.push_back(pages[source].file);
    }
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

OutputInputs render_inputs(const SiteBuild& site, std::size_t page, const std::string& template_name) {
    OutputInputs inputs;
    const PageRecord& record = site.result.scan.pages[page];
    inputs.sources.insert(record.file);
    fs::path templates_folder = site.config.root / "templates";
    for (const std::string& name : render::template_dependencies(*site.templates, template_name)) {
        inputs.templates.insert(templates_folder / name);
    }
    for (const std::string& name : site.prepared[page]->template_deps) {
        if (!name.starts_with("content/")) inputs.templates.insert(templates_folder / name);
    }
    for (std::size_t listed : render::take_dependencies()) inputs.listed_pages.insert(site.result.scan.pages[listed].file);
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

void record_failure(RenderLoop& loop, const RenderUnit& unit, Diagnostic failure) {
    SiteBuild& site = loop.site;
    if (std::optional<std::string> reason = render::take_skip_reason()) {
        site.result.stats.skipped.push_back({unit.output_path, std::move(*reason)});
        site.result.claims.sources.erase(unit.output_path);
        return;
    }
    const fs::path& file = site.result.scan.pages[unit.page].file;
    if (!failure.path) failure.path = file.string();
    std::string text = codes::render_diagnostic(failure, LEVEL_ERROR);
    auto [group, fresh] = loop.failures.try_emplace(std::move(text));
    if (fresh) group->second.first = std::move(failure);
    group->second.pages.push_back(file);
}

// Renders one output page; the number of pages its template asked for on success.
std::optional<std::uint64_t> render_unit(RenderLoop& loop, const RenderUnit& unit) {
    SiteBuild& site = loop.site;
    const PageRecord& record = site.result.scan.pages[unit.page];
    render::begin_page_render(record.link_base);
    render::set_pagination_state(*unit.job_url, unit.number);
    auto started = Clock::now();
    auto outcome = render::render_named_template(*site.templates, *unit.template_name, render::page_context(unit.value));
    auto took = Clock::now() - started;
    site.result.stats.template_time += took;
    if (unit.main_first) loop.timings.push_back({took, unit.page, *unit.template_name});
    for (debug::DebugUse& use : debug::take_debug_entries()) site.debug_uses.emplace(std::move(use.template_name), use.line);
    std::uint64_t page_count = render::pagination_state().page_count;
    if (auto* failure = std::get_if<Diagnostic>(&outcome)) {
        record_failure(loop, unit, std::move(*failure));
        return std::nullopt;
    }
    site.result.inputs.insert_or_assign(unit.output_path, render_inputs(site, unit.page, *unit.template_name));
    RenderedPage rendered{unit.output_path, unit.url, std::move(std::get<std::string>(outcome)), record.file, {}, *unit.template_name};
    if (unit.main_first) rendered.source_refs = source_refs(site.prepared[unit.page]->markdown);
    site.rendered.push_back(std::move(rendered));
    return page_count;
}

// The page value of one output page: the page itself, or the page seen through its overrides.
jinja::Value page_value(const SiteBuild& site, std::size_t page, pageval::FieldMap overrides) {
    const std::shared_ptr<pageval::PageObj>& object = site.result.page_objects[page];
    if (overrides.empty()) return jinja::Value(std::static_pointer_cast<jinja::Object>(object));
    return jinja::Value(std::static_pointer_cast<jinja::Object>(std::make_shared<pageval::Variant>(object, std::move(overrides))));
}

// Page 1, 2, ... of one job while the render before asked for more pages and the paths are free.
void render_job(RenderLoop& loop, std::size_t page, const std::string& template_name, const RenderJob& job, bool main_job) {
    SiteBuild& site = loop.site;
    const PageRecord& record = site.result.scan.pages[page];
    for (std::uint64_t number = 1;; ++number) {
        RenderUnit unit;
        unit.page = page;
        unit.template_name = &template_name;
        unit.job_url = &job.url;
        unit.number = number;
        unit.url = pagination_url(job.url, number);
        unit.main_first = main_job && number == 1;
        unit.output_path = unit.main_first ? record.folder + "index.html" : output_path_of_url(unit.url);
        if (!unit.main_first && !claim_output(site.result.claims, unit.output_path, record.file, site.diags)) return;
        pageval::FieldMap overrides = job.overrides;
        if (number >= 2) overrides.insert_or_assign("url", jinja::Value(unit.url));
        unit.value = page_value(site, page, std::move(overrides));
        std::optional<std::uint64_t> page_count = render_unit(loop, unit);
        if (!page_count || *page_count < number + 1) return;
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

std::map<std::string, ForEachValue> for_each_values(SiteBuild& site, const PageRecord& owner, const std::string& key) {
    std::map<std::string, ForEachValue> values;
    const std::vector<PageRecord>& pages = site.result.scan.pages;
    for (const pageval::PageEntry& row : *site.page_list) {
        if (!row.page || !site.prepared[*row.page]) continue;
        const PageRecord& record = pages[*row.page];
        if (record.front.listed == false || !record.main_version) continue;
        for (std::string& text : for_each_texts(record, key)) {
            std::string slug = text::slugify(text);
            if (slug.empty()) continue;
            auto [entry, fresh] = values.try_emplace(slug, ForEachValue{text, {}});
            if (!fresh && entry->second.text != text) {
                Diagnostic merged = diag::make_diagnostic(
                    2013, ::fmt::format("'{}' and '{}' are both published at {}{}/", entry->second.text, text, owner.url, slug));
                merged.path = record.file.string();
                diag::push_diagnostic(site.diags, std::move(merged));
            }
            std::vector<std::size_t>& carriers = entry->second.pages;
            if (std::find(carriers.begin(), carriers.end(), *row.page) == carriers.end()) carriers.push_back(*row.page);
        }
    }
    return values;
}

// The main job first, then one job per for-each value in slug order.
std::vector<RenderJob> page_jobs(SiteBuild& site, std::size_t page) {
    const PageRecord& record = site.result.scan.pages[page];
    std::vector<RenderJob> jobs(1);
    jobs[0].url = record.url;
    if (!record.front.for_each) return jobs;
    bool published = record.front.listed != false && record.front.draft != true;
    jinja::ValueList values;
    for (auto& [slug, value] : for_each_values(site, record, *record.front.for_each)) {
        std::string url = ::fmt::format("{}{}/", record.url, slug);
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
        if (published) site.for_each_urls.insert(std::move(url));
    }
    jinja::Value all_values(std::move(values));
    for (RenderJob& job : jobs) job.overrides.emplace("values", all_values);
    return jobs;
}

// Whether the page's template can be rendered: none of its templates failed to load, and it exists.
bool template_usable(SiteBuild& site, const PageRecord& record, const std::string& template_name) {
    const render::Templates& templates = *site.templates;
    for (const std::string& name : render::template_dependencies(templates, template_name)) {
        if (templates.broken.contains(name)) return false;
    }
    if (templates.template_sources.contains(template_name)) return true;
    std::vector<std::string> names = render::template_names(templates);
    Diagnostic missing =
        diag::make_diagnostic(3003, ::fmt::format("template '{}' not found; templates/ has: {}", template_name, ::fmt::join(names, ", ")));
    missing.path = record.file.string();
    diag::push_diagnostic(site.diags, std::move(missing));
    return false;
}

void render_page(RenderLoop& loop, std::size_t page) {
    SiteBuild& site = loop.site;
    const PageRecord& record = site.result.scan.pages[page];
    std::string main_output = record.folder + "index.html";
    if (!site.prepared[page]) {
        if (site.templating_failed.contains(page)) claim_output(site.result.claims, main_output, record.file, site.diags);
        return;
    }
    ++site.result.stats.pages;
    std::string template_name = record.front.template_name.value_or("page.html");
    site.result.page_templates[record.file] = template_name;
    if (!claim_output(site.result.claims, main_output, record.file, site.diags)) return;
    if (!template_usable(site, record, template_name)) return;
    std::vector<RenderJob> jobs = page_jobs(site, page);
    for (std::size_t job = 0; job < jobs.size(); ++job) render_job(loop, page, template_name, jobs[job], job == 0);
}

void report_failures(RenderLoop& loop) {
    for (auto& [text, group] : loop.failures) {
        group.first.notes.push_back(failure_group_note(group.pages.front(), group.pages.size()));
        diag::push_diagnostic(loop.site.diags, std::move(group.first));
    }
}

}  // namespace

void render_pages(SiteBuild& site) {
    RenderLoop loop{site, {}, {}};
    render::on_render_stack([&] {
        for (std::size_t page = 0; page < site.result.scan.pages.size(); ++page) render_page(loop, page);
    });
    report_failures(loop);
    for (Diagnostic& slow : slow_page_warnings(loop.timings, site.result.scan.pages)) diag::push_diagnostic(site.diags, std::move(slow));
}

}  // namespace qel::build
