#include "diag.h"

#include <fmt/core.h>

#include <filesystem>

#include "codes.h"

namespace qel::diag {
namespace {

// The level a folder's checks entry, then [checks], give a configurable code.
std::uint8_t configured_level(const Diagnostics& diags, const std::string& name,
                              const std::optional<std::string>& path) {
    if (path) {
        // The nearest folder with an entry decides alone: its entry already holds what it inherits.
        std::filesystem::path folder = std::filesystem::path(*path).parent_path();
        while (!folder.empty()) {
            auto entry = diags.folder_checks.find(folder.string());
            if (entry != diags.folder_checks.end()) {
                auto level = entry->second.find(name);
                if (level != entry->second.end()) return level->second;
                break;
            }
            std::filesystem::path parent = folder.parent_path();
            if (parent == folder) break;
            folder = std::move(parent);
        }
    }
    auto site_level = diags.site_checks.find(name);
    if (site_level != diags.site_checks.end()) return site_level->second;
    return LEVEL_DEFAULT;
}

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
    return level == LEVEL_DEFAULT ? info.default_level : level;
}

void push_diagnostic(Diagnostics& diags, Diagnostic diagnostic) {
    std::uint8_t level = diagnostic.level;
    if (level == LEVEL_DEFAULT) level = diagnostic_level(diags, diagnostic.code, diagnostic.path);
    if (level == LEVEL_OFF) return;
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

Diagnostic diagnostic_with_note(Diagnostic diagnostic, std::string_view note) {
    diagnostic.notes.emplace_back(note);
    return diagnostic;
}

std::pair<std::uint32_t, std::uint32_t> line_column(std::string_view text, std::size_t offset) {
    if (offset > text.size()) offset = text.size();
    std::uint32_t line = 1;
    std::uint32_t column = 1;
    for (std::size_t i = 0; i < offset; ++i) {
        auto byte = static_cast<unsigned char>(text[i]);
        if (byte == '\n') {
            ++line;
            column = 1;
        } else if ((byte & 0xC0) != 0x80) {
            // Continuation bytes belong to the character their lead byte already counted.
            ++column;
        }
    }
    return {line, column};
}

}  // namespace qel::diag
