#include "fmt.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>

#include "config.h"
#include "content.h"
#include "frontmatter.h"
#include "paths.h"
#include "toml/toml.h"

namespace qel::fmt {
namespace {

namespace fs = std::filesystem;

DateMode date_mode(std::string_view key) {
    if (key == "published" || key == "updated") return DateMode::DateWithTime;
    if (key == "archived") return DateMode::DateOnly;
    return DateMode::Plain;
}

// A string under a date key: its date stamp form when it reads as a date, else nothing.
std::optional<std::string> tidied_date_text(const std::string& text, DateMode mode) {
    if (mode == DateMode::DateWithTime) {
        auto parsed = date::parse_date_time(text);
        if (const auto* value = std::get_if<DateValue>(&parsed)) return date::display_text(*value);
    } else if (mode == DateMode::DateOnly) {
        auto parsed = date::parse_date(text);
        if (const auto* value = std::get_if<CivilDate>(&parsed)) return date::date_stamp(*value);
    }
    return std::nullopt;
}

std::optional<std::string> tidied_date_time(const toml::DateTime& value, DateMode mode) {
    if (mode == DateMode::Plain) return std::nullopt;
    std::optional<DateValue> checked = toml_date_checked(value);
    if (!checked) return std::nullopt;
    if (!checked->time) return date::date_stamp(checked->date);
    if (mode == DateMode::DateWithTime) return date::display_text(*checked);
    return std::nullopt;
}

std::error_code last_error() { return {errno, std::generic_category()}; }

class OpenFile {
public:
    explicit OpenFile(int fd) : fd_(fd) {}
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    ~OpenFile() { close(); }
    int get() const { return fd_; }
    int close() {
        int result = fd_ >= 0 ? ::close(fd_) : 0;
        fd_ = -1;
        return result;
    }

private:
    int fd_;
};

std::error_code write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t count = ::write(fd, bytes.data(), bytes.size());
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return last_error();
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
    return {};
}

// Writes and flushes the temporary file; the caller removes it on failure.
std::error_code fill_temporary(const fs::path& temporary, mode_t mode, std::string_view bytes) {
    OpenFile file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (file.get() < 0) return last_error();
    if (::fchmod(file.get(), mode) != 0) return last_error();
    if (std::error_code error = write_all(file.get(), bytes)) return error;
    if (::fsync(file.get()) != 0) return last_error();
    if (file.close() != 0) return last_error();
    return {};
}

}  // namespace

CommandResult cmd_fmt(const Args& args, const fs::path& working_folder) {
    if (auto problem = main::check_options(args, {"check"})) return *problem;
    bool check = main::has_option(args.options, "check");
    auto project = main::require_project(working_folder);
    if (auto* missing = std::get_if<Diagnostic>(&project)) return std::move(*missing);
    const fs::path& root = std::get<fs::path>(project);
    main::content_sandbox_rules(root);
    Diagnostics diags;
    std::optional<Config> config = config::load_config(root, diags);
    if (!config) return diag::make_diagnostic(1001, "qel.toml has errors");
    ContentScan scan = content::scan_content(*config, diags);
    std::size_t untidy = 0;
    for (const PageRecord& page : scan.pages) {
        std::optional<std::string> tidied = fmt_file(page.text);
        if (!tidied || *tidied == page.text) continue;
        ++untidy;
        if (check) {
            Diagnostic diagnostic = diag::make_diagnostic(7008, "front matter is not tidy; run: qel fmt");
            diagnostic.path = page.file.string();
            diag::push_diagnostic(diags, std::move(diagnostic));
            continue;
        }
        if (std::error_code error = replace_file(page.file, *tidied)) {
            Diagnostic diagnostic = diag::make_diagnostic(9001, error.message());
            diagnostic.path = page.file.string();
            return diagnostic;
        }
        ::fmt::print("Tidied {}\n", paths::relative_display(page.file));
    }
    if (untidy == 0) ::fmt::print("Front matter is tidy.\n");
    return check && untidy > 0 ? 1 : 0;
}

std::optional<std::string> fmt_file(std::string_view text) {
    const auto split = frontmatter::split_front_matter(text);
    const auto* found = std::get_if<FrontFound>(&split);
    if (found == nullptr) return std::nullopt;
    toml::ParseResult parsed = toml::parse(found->front);
    if (!parsed) return std::nullopt;
    tidy_front_matter_table(parsed.document->root());
    std::size_t front_end = found->front_start + found->front.size();
    std::string tidied(text.substr(0, found->front_start));
    tidied += parsed.document->to_string();
    tidied += text.substr(front_end, found->body_start - front_end);
    if (!found->body.empty() && !found->body.starts_with('\n') && !found->body.starts_with("\r\n")) tidied += '\n';
    tidied += found->body;
    return tidied;
}

void tidy_front_matter_table(toml::Table& table) {
    for (toml::Entry& entry : table) {
        toml::Item& item = entry.item();
        if (toml::Value* value = item.value()) {
            tidy_date_value(*value, date_mode(entry.key()));
        } else if (toml::Table* inner = item.table()) {
            tidy_front_matter_table(*inner);
        }
    }
    table.sort_entries([](const toml::Entry& a, const toml::Entry& b) {
        return front_matter_key_rank(a.key()) < front_matter_key_rank(b.key());
    });
}

void tidy_date_value(toml::Value& value, DateMode mode) {
    if (const std::string* text = value.as_string()) {
        if (mode == DateMode::Plain) {
            value.set(toml::Value::string(*text));
        } else if (std::optional<std::string> date = tidied_date_text(*text, mode)) {
            value.set(toml::Value::string(*date));
        }
    } else if (const toml::DateTime* date_time = value.as_datetime()) {
        if (std::optional<std::string> date = tidied_date_time(*date_time, mode)) value.set(toml::Value::string(*date));
    } else if (std::vector<toml::Value>* elements = value.as_array()) {
        for (toml::Value& element : *elements) tidy_date_value(element, DateMode::Plain);
    }
}

// The front matter reader's own conversion, so tidying never changes what a date means.
std::optional<DateValue> toml_date_checked(const toml::DateTime& value) { return frontmatter::toml_date_value(value); }

std::size_t front_matter_key_rank(std::string_view key) {
    auto known = frontmatter::known_keys();
    auto found = std::find_if(known.begin(), known.end(), [key](const KnownKey& k) { return k.key == key; });
    return static_cast<std::size_t>(found - known.begin());
}

std::error_code replace_file(const fs::path& path, std::string_view bytes) {
    std::error_code error;
    // A page reached through a link inside the project stays a link; its target gets the text.
    fs::path target = fs::is_symlink(fs::symlink_status(path, error)) ? fs::canonical(path, error) : path;
    if (error) return error;
    struct stat info {};
    if (::stat(target.c_str(), &info) != 0) return last_error();
    fs::path temporary = target.parent_path() / ::fmt::format(".{}.qel-tmp", target.filename().string());
    error = fill_temporary(temporary, info.st_mode & 07777, bytes);
    if (!error && ::rename(temporary.c_str(), target.c_str()) != 0) error = last_error();
    if (error) ::unlink(temporary.c_str());
    return error;
}

}  // namespace qel::fmt
