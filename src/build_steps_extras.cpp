// The site build's old site and the files published besides pages: templated files, copied files
// with their location-data and style sheet checks, and the old site's files that no new output
// replaces.

#include <fmt/core.h>

#include <algorithm>

#include "build.h"
#include "build_listing.h"
#include "checks.h"
#include "exif.h"
#include "htmlscan.h"
#include "paths.h"
#include "text.h"

namespace qel::build {

namespace {

namespace fs = std::filesystem;

// Lowercases only `text`, so `suffix` must already be lowercase: "PHOTO.JPG" becomes "photo.jpg"
// and matches ".jpg", while a suffix of ".JPG" could never match.
bool ends_with_nocase(std::string_view text, std::string_view suffix) {
    return htmlscan::ascii_lowercase(text).ends_with(suffix);
}

// Replaces any earlier entry at this output path, in both the outputs and the inputs, and records
// the source file as the output's only source input.
void record_copy(SiteBuild& site, const std::string& output_path, const fs::path& source, ModifiedTime modified,
                 const paths::FileIdentity& found) {
    site.outputs.insert_or_assign(output_path, CopiedOutput{source, modified, found});
    site.result.inputs[output_path] = OutputInputs{{source}, {}, {}, false};
}

// The bytes of a copied file for a check; none when it can't be read or is no longer the file found.
std::optional<std::string> copied_bytes(const CopiedFile& file) {
    // Any result other than the file's bytes, such as a read error or a file no longer matching
    // the identity found at scan time, gives no bytes, so the caller skips its check.
    auto read = paths::read_found_file(file.file, file.found);
    if (auto* bytes = std::get_if<paths::FileBytes>(&read)) return std::move(bytes->bytes);
    return std::nullopt;
}

// A published photo can tell where it was taken; photos shown as images lose that data.
void check_copied_jpeg(SiteBuild& site, const CopiedFile& file) {
    std::optional<std::string> jpeg = copied_bytes(file);
    // An unreadable photo, or one without GPS data, is passed over without a diagnostic.
    if (!jpeg || !exif::jpeg_has_gps(*jpeg)) return;
    Diagnostic found = diag::make_diagnostic(4002, "this JPEG is published as it is, with GPS location data");
    found.notes.emplace_back(
        "Use it as an image, ![Description](file.jpg), and qel removes the location. See: qel help qel4002");
    found.path = file.file.string();
    diag::push_diagnostic(site.diags, std::move(found));
}

void check_copied_css(SiteBuild& site, const CopiedFile& file) {
    std::optional<std::string> css = copied_bytes(file);
    // A style sheet that is not valid UTF-8 is not checked at all.
    if (!css || !text::is_valid_utf8(*css)) return;
    // Built once per file, so each finding's byte offset turns into a line and column without
    // rescanning the text.
    diag::LineIndex lines(*css);
    for (const CssFinding& finding : checks::check_css(*css)) {
        Diagnostic found = diag::make_diagnostic(2110, finding.message);
        const auto [line, column] = lines.line_column(finding.offset);
        found.line = line;
        found.column = column;
        found.path = file.file.string();
        diag::push_diagnostic(site.diags, std::move(found));
    }
}

void add_copied_files(SiteBuild& site) {
    for (const CopiedFile& file : site.result.scan.copied) {
        // Drafts are left out first, then files that are also converted image sources, whose site
        // paths carry a leading '/' (output "img/a.jpg" is looked up as "/img/a.jpg").
        if (leave_out_draft_file(site, file.output)) continue;
        if (site.converted_sources.contains(::fmt::format("/{}", file.output))) continue;
        if (!claim_output(site.result.claims, file.output, file.file, site.diags)) continue;
        // The checks run only after a successful claim, so a file that loses its output path is
        // neither checked nor recorded.
        if (ends_with_nocase(file.output, ".jpg") || ends_with_nocase(file.output, ".jpeg")) check_copied_jpeg(site, file);
        if (ends_with_nocase(file.output, ".css")) check_copied_css(site, file);
        record_copy(site, file.output, file.file, file.modified, file.found);
    }
}

// Called only with at least one replaced file, since front() needs a non-empty list; one gives "1
// file ... is replaced", three give "3 files ... are replaced".
void report_replaced_old_files(SiteBuild& site) {
    const std::vector<std::string>& replaced = site.result.replaced_old_files;
    const std::size_t count = replaced.size();
    Diagnostic found = diag::make_diagnostic(
        6001, ::fmt::format("{} file{} in oldpublic/ {} replaced by new pages, e.g. {}", count, count == 1 ? "" : "s",
                            count == 1 ? "is" : "are", replaced.front()));
    found.path = (site.config.root / "oldpublic").string();
    found.notes.emplace_back("List them: qel explain oldpublic");
    found.notes.emplace_back("If that's what you want, list them in qel.toml: [oldpublic] replaced = [\"...\"]");
    diag::push_diagnostic(site.diags, std::move(found));
}

void add_old_files(SiteBuild& site) {
    if (site.old_files.empty()) return;
    const std::vector<std::string>& listed_as_replaced = site.config.oldpublic_replaced;
    for (const ListedFile& file : site.old_files) {
        std::optional<ClaimClash> clash = claim_clash(site.result.claims, file.path);
        // An old file whose path a new output already claimed is left out, and it is reported only
        // when the settings' replaced list doesn't name it; a temporary-name clash goes on to
        // claim_output instead.
        if (clash && clash->kind != ClaimClash::Kind::TemporaryName) {
            if (std::find(listed_as_replaced.begin(), listed_as_replaced.end(), file.path) == listed_as_replaced.end())
                site.result.replaced_old_files.push_back(file.path);
            continue;
        }
        if (!claim_output(site.result.claims, file.path, file.file, site.diags)) continue;
        record_copy(site, file.path, file.file, file.mtime, file.found);
    }
    // Counts every old file, the replaced ones included.
    site.result.stats.oldpublic_files = site.old_files.size();
    site.result.stats.oldpublic_replaced = site.result.replaced_old_files.size();
    if (!site.result.replaced_old_files.empty()) report_replaced_old_files(site);
}

}  // namespace

void read_old_site(SiteBuild& site) {
    site.old_files = list_oldpublic(site.config.root, site.config.dotfiles, site.project_dotfiles, site.diags);
    // An empty old site is not scanned; only rows with a reason are kept as excluded old pages.
    if (site.old_files.empty()) return;
    site.old_rows = oldpublic::scan_oldpublic(site.config, site.old_files, site.diags);
    for (const OldPageRow& row : site.old_rows) {
        if (row.reason) site.result.excluded_old_pages.emplace(row.path, *row.reason);
    }
}

// Each step claims output paths, so this order lets templated files win over copied files, and
// both win over old files.
void add_templated_copied_and_old_files(SiteBuild& site) {
    add_templated_files(site);
    add_copied_files(site);
    add_old_files(site);
}

}  // namespace qel::build
