/*
 * Decides each diagnostic's level from its registered code and from site-wide and per-folder
 * checks settings, then prints and tallies it, or holds it for later. A holding collector carries
 * only the settings that apply under one folder and keeps diagnostics with their levels already
 * resolved. report_held later feeds them to the main collector, which prints and counts them.
 * Offsets into text become 1-based lines and character columns, either by one scan or through
 * LineIndex, which caches line starts and character counts for repeated lookups.
 */
#include "diag.h"

#include <fmt/core.h>

#include <algorithm>
#include <filesystem>

#include "codes.h"
#include "text.h"

namespace qel::diag {
namespace {

// The level a folder's checks entry, then [checks], give a configurable code.
std::uint8_t configured_level(const Diagnostics& diags, const std::string& name,
                              const std::optional<std::string>& path) {
    // With no path, only [checks] and the code's default apply.
    if (path) {
        // The nearest folder with an entry decides alone: its entry already holds what it inherits.
        std::filesystem::path folder = std::filesystem::path(*path).parent_path();
        while (!folder.empty()) {
            auto entry = diags.folder_checks.find(folder.string());
            if (entry != diags.folder_checks.end()) {
                auto level = entry->second.find(name);
                if (level != entry->second.end()) return level->second;
                // The nearest entry has no setting for this code, so ancestors are not searched
                // and [checks] decides.
                break;
            }
            std::filesystem::path parent = folder.parent_path();
            // An absolute path stops at its root, whose parent is itself; a relative one ends when
            // parent_path gives an empty path.
            if (parent == folder) break;
            folder = std::move(parent);
        }
    }
    auto site_level = diags.site_checks.find(name);
    if (site_level != diags.site_checks.end()) return site_level->second;
    return LEVEL_DEFAULT;
}

// Continuation bytes belong to the character their lead byte already counted.
bool starts_character(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

// 1 plus the characters from line_start up to offset.
std::uint32_t column_in_line(std::string_view text, std::size_t line_start, std::size_t offset) {
    auto characters = std::count_if(text.begin() + line_start, text.begin() + offset, starts_character);
    return static_cast<std::uint32_t>(characters + 1);
}

// Bytes between two counts of characters kept by LineIndex: small enough that counting the rest
// of a stretch is cheap, large enough that the counts take little room.
constexpr std::size_t STRETCH = 64;

}  // namespace

Diagnostic make_diagnostic(std::uint16_t code, std::string message) {
    Diagnostic diagnostic;
    diagnostic.code = code;
    diagnostic.message = std::move(message);
    return diagnostic;
}

std::uint8_t diagnostic_level(const Diagnostics& diags, std::uint16_t code,
                              const std::optional<std::string>& path) {
    const codes::CodeInfo& info = codes::registered_code(code);
    if (!info.configurable) return info.default_level;
    std::uint8_t level = configured_level(diags, std::string(info.name), path);
    // LEVEL_DEFAULT from the settings means none was set, so the code's registered default
    // applies.
    return level == LEVEL_DEFAULT ? info.default_level : level;
}

void push_diagnostic(Diagnostics& diags, Diagnostic diagnostic) {
    std::uint8_t level = diagnostic.level;
    // A level already set on the diagnostic wins over the configured one.
    if (level == LEVEL_DEFAULT) level = diagnostic_level(diags, diagnostic.code, diagnostic.path);
    if (level == LEVEL_OFF) return;
    // A holding collector keeps the diagnostic with its resolved level and counts errors, without
    // printing and without per-code tallies.
    if (diags.held) {
        diagnostic.level = level;
        if (level == LEVEL_ERROR) ++diags.error_count;
        diags.held->push_back(std::move(diagnostic));
        return;
    }
    // per_code maps a code to a level and a count; the level stored is that of the code's first
    // diagnostic.
    auto counted = diags.per_code.try_emplace(diagnostic.code, level, 0).first;
    ++counted->second.second;
    std::string text = codes::render_diagnostic(diagnostic, level);
    if (!diags.quiet) ::fmt::print(stderr, "{}\n", text);
    if (level == LEVEL_ERROR) {
        ++diags.error_count;
        diags.errors.push_back(std::move(text));
    } else {
        diags.warnings.push_back(std::move(text));
    }
}

Diagnostics holding_collector(const Diagnostics& diags, const std::string& folder) {
    Diagnostics holding;
    holding.site_checks = diags.site_checks;
    // Only the folder and those above it can decide a level below it.
    for (std::filesystem::path at = folder; !at.empty(); at = at.parent_path()) {
        if (auto entry = diags.folder_checks.find(at.string()); entry != diags.folder_checks.end()) {
            holding.folder_checks.insert(*entry);
        }
        // Stops at an absolute root, which is its own parent.
        if (at.parent_path() == at) break;
    }
    holding.quiet = true;
    holding.held.emplace();
    return holding;
}

// Held diagnostics already carry a resolved level, so the main collector prints and counts them
// without looking the level up again.
void report_held(Diagnostics& diags, std::vector<Diagnostic> held) {
    for (Diagnostic& diagnostic : held) push_diagnostic(diags, std::move(diagnostic));
}

Diagnostic diagnostic_with_note(Diagnostic diagnostic, std::string_view note) {
    diagnostic.notes.emplace_back(note);
    return diagnostic;
}

void print_report(std::string_view report, std::FILE* stream) { ::fmt::print(stream, "{}", text::escape_controls(report, "\n\t")); }

std::pair<std::uint32_t, std::uint32_t> line_column(std::string_view text, std::size_t offset) {
    offset = std::min(offset, text.size());
    std::size_t line_feed = offset == 0 ? std::string_view::npos : text.rfind('\n', offset - 1);
    std::size_t line_start = line_feed == std::string_view::npos ? 0 : line_feed + 1;
    auto line = static_cast<std::uint32_t>(std::count(text.begin(), text.begin() + line_start, '\n') + 1);
    return {line, column_in_line(text, line_start, offset)};
}

std::size_t LineIndex::characters_before(std::size_t offset) const {
    // Example: offset 130 takes the count kept for byte 128 and adds the characters starting at
    // bytes 128 and 129.
    const std::size_t stretch_start = offset - offset % STRETCH;
    return characters_at_stretch_[offset / STRETCH] +
           static_cast<std::size_t>(std::count_if(text_.begin() + stretch_start, text_.begin() + offset, starts_character));
}

std::pair<std::uint32_t, std::uint32_t> LineIndex::line_column(std::size_t offset) {
    // The index is built on the first call, counting characters once and recording where each line
    // starts.
    if (line_starts_.empty()) {
        line_starts_.push_back(0);
        std::size_t characters = 0;
        for (std::size_t at = 0; at < text_.size(); ++at) {
            if (at % STRETCH == 0) characters_at_stretch_.push_back(characters);
            if (starts_character(text_[at])) ++characters;
            if (text_[at] == '\n') line_starts_.push_back(at + 1);
        }
        // A final count lets an offset at the very end of a text whose length is a multiple of 64
        // find its stretch.
        characters_at_stretch_.push_back(characters);
    }
    offset = std::min(offset, text_.size());
    // upper_bound finds the first line starting after the offset; its index is the 1-based line,
    // and the entry before it is the offset's line start.
    auto after = std::upper_bound(line_starts_.begin(), line_starts_.end(), offset);
    auto line = static_cast<std::uint32_t>(after - line_starts_.begin());
    auto column = characters_before(offset) - characters_before(*(after - 1)) + 1;
    return {line, static_cast<std::uint32_t>(column)};
}

}  // namespace qel::diag
