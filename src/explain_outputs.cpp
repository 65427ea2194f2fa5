// What the build publishes: one output file or site address, and the old site in oldpublic/.
#include <fmt/core.h>

#include <system_error>

#include "checks.h"
#include "config.h"
#include "explain.h"
#include "explain_shared.h"
#include "paths.h"

namespace qel::explain {

namespace fs = std::filesystem;

namespace {

// The typed text without query and fragment, leading '/' and one "public/" prefix.
std::string_view output_path_text(std::string_view typed) {
    // For example, "/public/tug/index.html?x#y" becomes "tug/index.html" and "//tug/" becomes
    // "tug/". Only one "public/" is removed, after all leading slashes.
    std::string_view text = typed.substr(0, typed.find_first_of("?#"));
    while (text.starts_with('/')) text.remove_prefix(1);
    if (text.starts_with("public/")) text.remove_prefix(std::string_view("public/").size());
    return text;
}

// The text is tried first as an output itself, then as a folder's index.html. So "tug" and "tug/"
// both find "tug/index.html", and the empty text finds "index.html".
std::optional<std::string> claimed_output(const BuildResult& result, std::string_view text) {
    const auto& sources = result.claims.sources;
    std::string exact(text);
    if (sources.contains(exact)) return exact;
    std::string index = text.empty() || text.ends_with('/') ? exact : exact + "/";
    index += "index.html";
    if (sources.contains(index)) return index;
    return std::nullopt;
}

std::string alias_line(const BuildResult& result, const fs::path& page_file) {
    std::string address;
    // When the page file isn't among the scanned pages, the address stays empty and the line shows
    // only the source.
    if (auto page = page_index_of_file(result.scan.pages, page_file)) address = result.scan.pages[*page].url;
    return ::fmt::format("  Alias: redirects to {}, from {}\n", address, paths::relative_display(page_file));
}

void append_inputs(const OutputInputs& inputs, std::string& text) {
    if (!inputs.templates.empty()) {
        std::vector<std::string> shown;
        for (const fs::path& file : inputs.templates) shown.push_back(paths::relative_display(file));
        text += ::fmt::format("  Uses         {}\n", join(shown, ", "));
    }
    // The Lists line appears only when listed_pages is set and holds at least one file.
    if (std::size_t count = inputs.listed_pages ? inputs.listed_pages->files().size() : 0; count > 0) {
        text += ::fmt::format("  Lists        {} {}\n", count, count == 1 ? "page" : "pages");
    }
}

}  // namespace

std::optional<std::string> explain_output_path(const BuildResult& result, std::string_view typed) {
    std::string path(output_path_text(typed));
    std::optional<std::string> key = claimed_output(result, path);
    // Addresses are printed, and copied from browsers, with their escapes (%D0%BC for м).
    if (!key && path.find('%') != std::string::npos) {
        path = checks::percent_decode_path(path);
        key = claimed_output(result, path);
    }
    if (!key) return std::nullopt;
    // The address shown is the cleaned text, after decoding if it was needed. The key may differ,
    // with its "index.html" added.
    std::string text = ::fmt::format("/{} — output public/{}\n", path, *key);
    // An alias output is explained only by its redirect line. Source, draft, template and inputs
    // are not shown for it.
    if (auto alias = result.alias_claims.find(*key); alias != result.alias_claims.end()) {
        return text + alias_line(result, alias->second);
    }
    // at() can't throw here, because claimed_output returned only keys found in claims.sources.
    const fs::path& source = result.claims.sources.at(*key);
    text += ::fmt::format("  Source       {}\n", paths::relative_display(source));
    // A source that is itself a draft page gets the draft page line. Otherwise, a file that
    // belongs to a draft's folder gets the Draft line that names that page.
    if (auto page = page_index_of_file(result.scan.pages, source); page && result.scan.pages[*page].front.draft == true) {
        text += DRAFT_PAGE_LINE;
    } else if (auto draft = draft_of_file(result, source)) {
        text += ::fmt::format("  Draft        its page {} is a draft: shown in preview only, never built\n",
                              paths::relative_display(*draft));
    }
    if (auto name = result.page_templates.find(source); name != result.page_templates.end()) {
        text += ::fmt::format("  Template     templates/{}\n", name->second);
    }
    if (auto inputs = result.inputs.find(*key); inputs != result.inputs.end()) append_inputs(inputs->second, text);
    return text;
}

std::string explain_oldpublic(const ExplainContext& context) {
    fs::path folder = context.root / "oldpublic";
    std::string text = ::fmt::format("{} — archive of an old site, published as it is   qel help oldpublic\n",
                                     paths::folder_display(folder));
    std::error_code error;
    fs::file_status status = fs::status(folder, error);
    // An error while checking the folder counts the same as a missing folder.
    if (error || !fs::exists(status)) return text + "  There is no oldpublic/ folder in this project.\n";
    const std::vector<std::string>& replaced = context.result.replaced_old_files;
    const std::uint64_t listed = context.result.stats.oldpublic_files;
    // The number published is the old files counted minus the replaced ones, held at 0 so the
    // unsigned subtraction can't wrap. For example, 10 listed with 3 replaced gives 7.
    const std::uint64_t published = listed > replaced.size() ? listed - replaced.size() : 0;
    text += ::fmt::format("  {} {} in public/\n", published, published == 1 ? "file" : "files");
    if (replaced.empty()) return text + "  No old files are replaced by new pages.\n";
    text += "\nReplaced by new pages, so NOT published:\n";
    std::vector<std::string> quoted;
    for (const std::string& old : replaced) {
        // An old path with no claimed source still prints, with an empty name after "by".
        const auto& sources = context.result.claims.sources;
        auto source = sources.find(old);
        std::string by = source == sources.end() ? std::string() : paths::relative_display(source->second);
        text += ::fmt::format("  {:<40} by {}\n", old, by);
        quoted.push_back(config::toml_quote(old));
    }
    // Each path is quoted by toml_quote, so the suggested list can be pasted into qel.toml as it
    // is.
    return text + ::fmt::format("\nIf that's what you want, list them in qel.toml:\n  [oldpublic]\n  replaced = [{}]\n",
                                join(quoted, ", "));
}

}  // namespace qel::explain
