#pragma once
// The site build: one driver runs every phase of a build in order, every output claims its path,
// and the output folder is brought in line with what the build produced. Also the build and check
// commands.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

#include "config.h"
#include "content.h"
#include "debug.h"
#include "diag.h"
#include "dot_record.h"
#include "htmlscan.h"
#include "images.h"
#include "images_markup.h"
#include "main.h"
#include "oldpublic.h"
#include "page_checks.h"
#include "pageval.h"
#include "render.h"
#include "textutil/packed_text.h"

namespace qel {

// What the caller wants of one build; read-only while it runs.
struct BuildOptions {
    std::filesystem::path output_dir;
    // Draft pages are built like other pages.
    bool drafts = false;
    // Images are converted and files written although errors were reported.
    bool keep_going = false;
    // The debug tag writes into the page and draft pages get the draft banner.
    bool preview = false;
    // No image is converted and nothing is written or removed.
    bool check_only = false;
};

struct SkippedOutput {
    std::string output_path;
    std::string reason;
};

struct BuildStats {
    std::vector<SkippedOutput> skipped;
    std::chrono::nanoseconds template_time{0};
    std::chrono::nanoseconds image_time{0};
    std::chrono::nanoseconds total_time{0};
    std::uint64_t pages = 0;
    std::uint64_t drafts_skipped = 0;
    std::uint64_t written = 0;
    std::uint64_t unchanged = 0;
    std::uint64_t removed = 0;
    std::uint64_t images = 0;
    std::uint64_t image_files = 0;
    std::uint64_t encoded = 0;
    std::uint64_t cached = 0;
    std::uint64_t oldpublic_files = 0;
    std::uint64_t oldpublic_replaced = 0;
    std::uint64_t internal_links = 0;
    // The files of drafts left out, in scan order: (output path, the draft's page file).
    std::vector<std::pair<std::string, SharedPath>> draft_files;
    // Dot-entries that earlier builds wrote and nothing publishes any more, left in the output
    // folder because they changed since: their output paths.
    std::vector<std::string> changed_dot_entries;
    // Writing was skipped because errors were reported.
    bool failed = false;
};

// The page files that pages() listed during a render, shared by every output whose render listed
// the same pages.
class ListedPages {
public:
    explicit ListedPages(std::set<SharedPath> files) : files_(std::move(files)) {}
    const std::set<SharedPath>& files() const { return files_; }
    // The newest modification time among the files that can be read, read once for all outputs.
    std::optional<ModifiedTime> newest_time() const;

private:
    std::set<SharedPath> files_;
    mutable std::once_flag read_;
    mutable std::optional<ModifiedTime> newest_;
};

// The files one output is made from; a written file gets the newest modification time among them.
struct OutputInputs {
    std::set<SharedPath> sources;
    // Files in templates/ the render depended on.
    std::set<SharedPath> templates;
    // None when the render listed no page.
    std::shared_ptr<const ListedPages> listed_pages;
    // qel.toml counts as an input.
    bool settings_file = false;
};

// Output path ('/'-separated, relative to the output folder) to its inputs.
using InputsMap = std::map<std::string, OutputInputs>;

// Which source produces each output path: the first claimant keeps it.
struct OutputClaims {
    // Only for messages.
    std::filesystem::path output_dir;
    std::map<std::string, SharedPath> sources;
};

struct GeneratedOutput {
    // Packed: the output set holds every page until the write decision.
    textutil::PackedText bytes;
    // The output folder held these bytes when the page was finished; `bytes` is then empty.
    bool same_as_file = false;
};

// A file published as a copy of another one; `modified` is the source's time as recorded when it
// was found, which the copy gets.
struct CopiedOutput {
    std::filesystem::path source;
    ModifiedTime modified;
    // The file the source was when it was found; only that file is copied. None for the build's
    // own image variants, which are copied from the cache as long as they are regular files.
    std::optional<paths::FileIdentity> found;
};

using OutputFile = std::variant<GeneratedOutput, CopiedOutput>;

// Every file the output folder must hold, by output path.
using OutputSet = std::map<std::string, OutputFile>;

// What the checks on the finished pages need of one page, found before its links are rewritten.
struct PageScan {
    std::set<std::string> ids;
    std::vector<htmlscan::HtmlUrl> urls;
    std::vector<Diagnostic> findings;
    // Findings in text the page shows from a page's Markdown, placed in that page's file.
    std::vector<Diagnostic> placed_findings;
};

// One rendered HTML output waiting for the page checks, link rewriting and the output set.
struct RenderedPage {
    std::string output_path;
    std::string url;
    // The rendered HTML until the page is finished; then empty.
    std::string html;
    SharedPath source;
    // The page's Markdown links (address, line), then its images (site path, line).
    std::vector<std::pair<std::string, std::uint32_t>> source_refs;
    // The template of a page output; none for alias pages and templated files.
    std::optional<std::string> template_name;
    // Set when the page is finished: scanned, then given its published form.
    std::optional<PageScan> scan{};
    // The published form, packed, once the page is finished; empty in a check, which writes nothing.
    textutil::PackedText finished{};
    // The output folder already holds the finished bytes, so they were let go.
    bool same_as_file = false;
};

// What page preparation keeps of one built page: its converted Markdown, whose body HTML, with the
// image placeholders filled, is kept packed in `html`, and the templates its body depends on when
// it was rendered as a template.
struct PreparedPage {
    markdown::MarkdownOutput markdown;
    textutil::PackedText html;
    std::set<std::string> template_deps;
};

struct CodeBlockRow {
    SharedPath file;
    std::uint32_t line = 0;
    std::string language;
};

// What one build gives its caller.
struct BuildResult {
    BuildStats stats;
    ContentScan scan;
    // Output paths of old-site files replaced by new outputs, in listing order.
    std::vector<std::string> replaced_old_files;
    std::vector<CodeBlockRow> code_block_notes;
    // One per page record, in page-table order.
    std::vector<std::shared_ptr<pageval::PageObj>> page_objects;
    InputsMap inputs;
    OutputClaims claims;
    // Page file to the template name of every built page.
    std::map<SharedPath, std::string, std::less<>> page_templates;
    // Output path of an alias page to the file of the page whose alias made it.
    std::map<std::string, SharedPath> alias_claims;
    // Page file to the files of the pages that link to it.
    std::map<SharedPath, std::vector<SharedPath>, std::less<>> backlinks_by_file;
    // Old page path to the reason no page list shows it.
    std::map<std::string, std::string> excluded_old_pages;
    // Site path of a source image to its plan.
    std::map<std::string, images::ImagePlan> plans;
    // The files of drafts by their path below content/, to the draft's page index, also when the
    // build published them with its drafts.
    std::map<std::string, std::size_t, std::less<>> draft_files;
};

// The driver's working state for one build. Each phase keeps what later phases read here; what
// the caller gets is moved into `result` at the end.
struct SiteBuild {
    SiteBuild(const Config& config, const BuildOptions& options, Diagnostics& diags);

    const Config& config;
    const BuildOptions& options;
    Diagnostics& diags;
    BuildResult result;
    std::chrono::steady_clock::time_point started;
    // Asked by the content scan, the template loading and the old-site listing alike.
    ProjectDotfiles project_dotfiles;
    // qel.toml, an input of every rendered output.
    SharedPath settings_file;
    // Canonical when the file system can tell, else as joined.
    std::filesystem::path root;
    std::filesystem::path oldpublic_folder;
    // Output paths that the pages' aliases occupy, drafts included.
    std::set<std::string> alias_outputs;
    std::vector<RenderedPage> rendered;
    OutputSet outputs;
    // The url of every draft page, built or not.
    std::set<std::string> draft_urls;
    // The output path of every file of a draft (the pictures, attachments and templated files of
    // its folder) to the draft's page index; empty when drafts are built.
    std::map<std::string, std::size_t, std::less<>> draft_file_outputs;
    // Made from templates/ before the pages are prepared.
    std::optional<render::Templates> templates;
    // Every file of oldpublic/ in listing order, and the index of its HTML pages.
    std::vector<ListedFile> old_files;
    std::vector<OldPageRow> old_rows;
    // Images published as they are (SVG, GIF) with their size when known, by site path.
    images::ImageSizes image_sizes;
    // The link targets of all prepared pages, cut at the first '?' or '#', their escapes undone as
    // in image site paths.
    std::set<std::string> linked_paths;
    // Source images whose conversion failed in this build; none of their variants is published.
    std::set<std::filesystem::path> failed_images;
    // The output paths those variants would have had: pages still name them, and the image's own
    // error already says why they are missing, so the link checks pass them over.
    std::set<std::string, std::less<>> failed_variant_outputs;
    // Site paths of source images whose variants are published in their place.
    std::set<std::string> converted_sources;
    // (template name, line) of every {% debug %} met while debug output is off.
    std::set<std::pair<std::string, std::uint32_t>> debug_uses;
    // Sorted once; pages() and the neighbours read it.
    std::shared_ptr<const pageval::PageList> page_list;
    // The findings of every prepared page's body and summary, so that the checks of a finished
    // page blame the page a faulty text came from.
    checks::ShownTexts shown_texts;
    // Page preparation, by page index: none for drafts left out and failed templated bodies.
    std::vector<std::optional<PreparedPage>> prepared;
    // Pages' body HTML and their finished HTML are each packed against one of their kind.
    textutil::TextPacker body_packer;
    textutil::TextPacker page_packer;
    std::set<std::size_t> templating_failed;
    // The cover of every page record as a site path.
    std::vector<std::optional<std::string>> covers;
    // The addresses of the for-each value outputs of listed pages that are not drafts.
    std::set<std::string> for_each_urls;
    // The file of every template by name, made once for the inputs of all rendered pages.
    std::map<std::string, SharedPath, std::less<>> template_files;
    // The listed pages of each combination of pages() calls that a render made.
    std::map<std::vector<render::ListedSelection>, std::shared_ptr<const ListedPages>> listed_pages;
};

}  // namespace qel

namespace qel::build {

// ---- The driver ----

// One complete build. Never fails: problems go into `diags` as they are found.
BuildResult build_site(const Config& config, const BuildOptions& options, Diagnostics& diags);

// The phases that other modules fill in, in the order the driver runs them. Each does nothing
// until its module is built.
void read_old_site(SiteBuild& site);                       // old-site listing and index
void make_page_objects(SiteBuild& site);                   // page objects and page-list rows
void lay_out_page_list(SiteBuild& site);                   // old-site rows, then the sorted page list
void build_template_environment(SiteBuild& site);          // templates/ read and checked
void prepare_pages(SiteBuild& site);                       // bodies, image plans, covers
void convert_images(SiteBuild& site);                      // conversion decision and workers
void publish_image_outputs(SiteBuild& site);               // variants claimed and entered as copies
void set_late_page_fields(SiteBuild& site);                // backlinks, covers, neighbours, related
// Every output of every prepared page claimed and rendered, page by page: a page's later
// pagination pages exist only once the page before them rendered.
void render_pages(SiteBuild& site);
void add_alias_pages(SiteBuild& site);
void add_templated_copied_and_old_files(SiteBuild& site);
void add_templated_files(SiteBuild& site);                 // then the {% debug %} uses of the build
void add_sitemap(SiteBuild& site);
void check_finished_pages(SiteBuild& site);                // link, structure and content checks

// Errors were reported and the caller does not ask to go on: no image is converted, nothing written.
bool stopped_by_errors(const SiteBuild& site);

// A path typed in the working folder, as the build names what it finds: a symbolic link keeps its
// own name in its resolved folder, so it is not followed; anything else is resolved.
std::filesystem::path path_as_named(const std::filesystem::path& working_folder, const std::filesystem::path& typed);

// ---- Page table and output paths ----

// Why an address gives no output path: it is not on this site, or an escape in its path stands
// for what no file name can hold ('/', a control character, bytes that are not UTF-8, or a whole
// "." or ".." folder).
enum class NoOutputPath : std::uint8_t { OffSite, BadEscape };
// The output path an address gives, resolved against `base`, its %-escapes decoded as a server
// decodes them to find the file.
std::variant<std::string, NoOutputPath> address_output_path(std::string_view base, std::string_view address);
// The same, none for any address without one.
std::optional<std::string> page_output_path(std::string_view base, std::string_view address);
// The output paths a decoded site path is served from, in the order tried: a path ending in '/'
// by its index.html, any other by itself and then as a folder.
std::vector<std::string> served_output_paths(std::string_view decoded);
// From `next` on, the first address of `addresses` that has an output path; `next` moves past it.
std::optional<std::string> first_link_target(std::string_view base, const std::vector<std::string>& addresses,
                                             std::size_t& next);
// The address at `next` cut before its first '?' or '#'; `next` moves past it.
std::optional<std::string> strip_query_fragment(const std::vector<std::string>& addresses, std::size_t& next);
// The output path of every file of a draft to the draft's page index.
std::map<std::string, std::size_t, std::less<>> draft_file_outputs(const ContentScan& scan,
                                                                   const std::map<std::string, std::size_t, std::less<>>& by_source);
// The page file of the draft whose file the build leaves out at the output path; none for any
// other output, and for every one when drafts are built.
const SharedPath* draft_of_output(const SiteBuild& site, std::string_view output_path);
// Whether the build leaves the file out as a draft's; if so it is listed with its draft.
bool leave_out_draft_file(SiteBuild& site, const std::string& output_path);
// Every output path of every page's aliases, drafts included.
std::set<std::string> alias_output_paths(const std::vector<PageRecord>& pages);
// Address to page index: each page under its url, then under its aliases where nothing is yet.
std::map<std::string, std::size_t> address_map(const std::vector<PageRecord>& pages);

// ---- Claims, the output set and writing ----

// What keeps an output path from being claimed: a claimed output at the same path, or one that
// needs it as a folder or stands where it needs a folder (writing either would replace the other),
// or a name of the form kept for temporary files. Every kind of output is claimed through this.
struct ClaimClash {
    enum class Kind { SamePath, FileAndFolder, TemporaryName };
    Kind kind;
    // The claimed output met, with its source; none for a temporary name.
    const std::pair<const std::string, SharedPath>* claimed = nullptr;
};
std::optional<ClaimClash> claim_clash(const OutputClaims& claims, const std::string& path);
// What the names of the program's temporary files are kept for, said where one is refused.
inline constexpr std::string_view TEMPORARY_NAME_NOTE =
    "Names that begin with '.' and end in '.qel-tmp' are kept for files being written.";
// True when `output_path` was free and is now `source`'s; else reports the clash (2010).
bool claim_output(OutputClaims& claims, const std::string& output_path, const SharedPath& source,
                  Diagnostics& diags);
std::optional<ModifiedTime> newest_input_mtime(const InputsMap& inputs, const std::string& output_path,
                                               const std::filesystem::path& settings_file);
// The pages a render's pages() calls listed, shared with every render that made the same calls;
// none when they listed nothing.
std::shared_ptr<const ListedPages> listed_pages_of(SiteBuild& site, std::vector<render::ListedSelection> selections);
// Replaces the target through a temporary file beside it.
std::error_code write_output_file(const std::filesystem::path& target, std::string_view bytes);
// An output as findings name it: "public/" and its path, where qel build publishes it; in the
// preview, which publishes nothing there, the file it really writes, as the user finds it.
std::string shown_output(const BuildOptions& options, std::string_view output_path);
// What the checks need of a rendered page, found in its HTML as rendered.
PageScan scan_rendered_page(const RenderedPage& page, const SiteBuild& site);
// Scans the page, then, unless only checking, gives it its published form (links rewritten in the
// configured form, the draft banner in the preview) and lets its bytes go when the output folder
// already holds them. Reads the build and changes nothing else, so pages are finished on the
// threads that render them.
void finish_rendered_page(const SiteBuild& site, RenderedPage& page);
// Every finished page into the output set.
void enter_rendered_pages(SiteBuild& site);
// Brings the output folder in line with the output set: changed files written, stale ones removed.
void write_outputs(SiteBuild& site);
// Removes the files below `folder` that no output claims, and the folders that this empties;
// whether anything is left in `folder`. With `written_dot_entries`, for a folder the user may keep
// dot-entries in (public/, as the deploy checkout whose .git stays), a dot-entry (a name beginning
// with '.') keeps all it holds but the files of that record that no output claims and that are
// still as the build wrote them, and the folders of that record, still as made, that this empties
// (never inside a .git the record doesn't hold); without it, in the program's own folders,
// dot-entries go like the rest.
bool remove_stale_files(const std::filesystem::path& root, const std::filesystem::path& folder, const OutputSet& outputs,
                        BuildStats& stats, Diagnostics& diags, const dot_record::Record* written_dot_entries);

// ---- The commands ----

CommandResult cmd_build(const Args& args, const std::filesystem::path& working_folder, const CivilDate& today);
CommandResult cmd_check(const Args& args, const std::filesystem::path& working_folder);

// The part of `text` from `start` up to the first ']' after it.
std::string_view warning_type_prefix(std::string_view text, std::size_t start);
// From `next` on, the first text about one of `filters` (its display form and ':'), or with
// `folder` about one of them or a path below it; every text when there are none.
const std::string* next_diagnostic_for_path(const std::vector<std::string>& texts, std::size_t& next,
                                            std::span<const std::filesystem::path> filters, bool folder = false);
// What `qel build` prints after the status line.
std::string build_summary(const BuildStats& stats, const Diagnostics& diags, std::string_view sandbox);

}  // namespace qel::build
