// `qel util chooseimg`: the newest image of a folder, or one picked by number, as Markdown.
#include <fmt/core.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <iostream>

#include "content.h"
#include "paths.h"
#include "text.h"
#include "utils.h"

namespace qel::utils {
namespace {

namespace fs = std::filesystem;

// The prompt lists at most 30 images, yet any number up to the full count is accepted, because
// chosen_image is given every image.
constexpr std::size_t SHOWN = 30;

// Compares the text after the last dot, ASCII lower-cased, with six extensions. "Photo.JPG"
// passes; "notes.txt" and ".png" (its dot at the start) do not.
bool is_image_name(std::string_view name) {
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    std::string extension;
    for (char c : name.substr(dot + 1)) extension += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    constexpr std::array<std::string_view, 6> images{"jpg", "jpeg", "png", "gif", "webp", "svg"};
    return std::find(images.begin(), images.end(), extension) != images.end();
}

// Nanoseconds since 1970; 0 when the metadata can't be read.
std::int64_t modified_nanoseconds(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return 0;
    // Uses POSIX stat's st_mtim: 5 seconds and 250 nanoseconds give 5000000250.
    return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
}

// Sorts newest first. Equal times, including the 0 of unreadable ones, fall back to path order, so
// the numbering is the same on every run.
void sort_newest_first(std::vector<ImageEntry>& images) {
    std::sort(images.begin(), images.end(), [](const ImageEntry& a, const ImageEntry& b) {
        if (a.modified != b.modified) return a.modified > b.modified;
        return a.path < b.path;
    });
}

// An unsigned decimal number with an optional '+'; nothing for anything else.
std::optional<std::uint64_t> answer_number(std::string_view answer) {
    // The digit scan rejects "-3", "4x" and "1e3" before from_chars, which then only rejects
    // numbers beyond 64 bits. "+7" and " 7 " give 7; an empty answer gives nothing.
    answer = text::trim(answer);
    if (answer.starts_with('+')) answer.remove_prefix(1);
    std::uint64_t number = 0;
    if (answer.empty() || answer.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    auto [end, error] = std::from_chars(answer.data(), answer.data() + answer.size(), number);
    if (error != std::errc{} || end != answer.data() + answer.size()) return std::nullopt;
    return number;
}

// Numbers the first 30 from 1 on stderr, so stdout keeps only the Markdown line. An empty answer
// or end of input falls to image 1, the newest, as the prompt's [1] says.
std::size_t ask_for_image(const std::vector<ImageEntry>& images) {
    for (std::size_t i = 0; i < std::min(images.size(), SHOWN); ++i) {
        diag::print_report(::fmt::format("{:>3}  {}\n", i + 1, text::valid_utf8(images[i].path.filename().string())), stderr);
    }
    ::fmt::print(stderr, "Number of the image [1]: ");
    std::fflush(stderr);
    std::string answer;
    if (!std::getline(std::cin, answer)) answer.clear();
    return chosen_image(answer, images.size());
}

}  // namespace

// Turns the 1-based answer into an index: "3" with 5 images gives 2, while "0", "6" or "abc" give
// 0.
std::size_t chosen_image(std::string_view answer, std::size_t count) {
    std::optional<std::uint64_t> number = answer_number(answer);
    if (!number || *number == 0 || *number > count) return 0;
    return static_cast<std::size_t>(*number - 1);
}

std::variant<std::string, Diagnostic> markdown_image_line(std::string_view file_name) {
    const std::string name = text::valid_utf8(file_name);
    // Names with '<', '>' or a line break are refused, since neither link form written below can
    // hold them.
    if (name.find_first_of("<>\n\r") != std::string::npos) {
        return diag::make_diagnostic(
            4001, ::fmt::format("can't write a Markdown link to '{}': its name holds '<', '>' or a line break", name));
    }
    std::size_t dot = name.rfind('.');
    // The alt text comes from the stem: the name before its last dot, or the whole name when its
    // only dot leads it.
    std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    std::string alt = text::title_from_slug(text::slugify(stem));
    bool white_space = text::trim(name) != name || text::split_white_space(name).size() > 1;
    // Names with white space at the ends or inside, or with parentheses, go inside <>. So "my
    // cat.jpg" gives (<my cat.jpg>), while "cat.jpg" stays bare.
    bool bracketed = white_space || name.find_first_of("()") != std::string::npos;
    return ::fmt::format("![{}]({})", alt, bracketed ? ::fmt::format("<{}>", name) : name);
}

// A folder word is joined to the working folder (an absolute one replaces it) and made canonical
// when that succeeds. A folder that can't be listed reports "no images" like an empty one.
CommandResult cmd_chooseimg(const UtilRun& run) {
    fs::path folder = run.working_folder;
    if (std::optional<std::string> dir = run.word(0)) folder /= *dir;
    std::error_code error;
    if (fs::path canonical = fs::canonical(folder, error); !error) folder = std::move(canonical);
    std::vector<ImageEntry> images;
    auto listing = content::open_listing(folder);
    if (auto* open = std::get_if<FolderListing>(&listing)) images = main::folder_images(*open);
    if (images.empty()) {
        return diag::make_diagnostic(4001, ::fmt::format("no images in {}", paths::folder_display(folder)));
    }
    sort_newest_first(images);
    // Asks only when stdin and stderr are both terminals and there is a choice. When piped, or
    // with one image, the newest is printed.
    bool can_ask = ::isatty(STDIN_FILENO) != 0 && ::isatty(STDERR_FILENO) != 0 && images.size() > 1;
    std::size_t chosen = can_ask ? ask_for_image(images) : 0;
    auto line = markdown_image_line(images[chosen].path.filename().string());
    if (auto* refused = std::get_if<Diagnostic>(&line)) return std::move(*refused);
    ::fmt::print("{}\n", std::get<std::string>(line));
    return 0;
}

}  // namespace qel::utils

namespace qel::main {

// Keeps entries by name alone, reading each one's modification time as it goes.
std::vector<ImageEntry> folder_images(FolderListing& listing) {
    std::vector<ImageEntry> images;
    while (std::optional<FolderEntry> entry = content::next_dir_entry(listing)) {
        if (utils::is_image_name(entry->name)) images.push_back({entry->path, utils::modified_nanoseconds(entry->path)});
    }
    return images;
}

}  // namespace qel::main
