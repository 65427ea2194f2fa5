#include "highlight/regex.h"

#include <oniguruma.h>

#include "highlight/required_bytes.h"

#include <algorithm>
#include <mutex>

namespace textmate {

namespace {

// Oniguruma's own limits on backtracking, per match attempt and per whole search.
constexpr unsigned long retry_limit_in_match = 200'000;
constexpr unsigned long retry_limit_in_search = 2'000'000;

// The first window of start positions searched in one call: positions times the bytes after
// them stays under this.
constexpr double steps_per_window = 1 << 24;
// How much larger each window is than the one before.
constexpr double window_growth = 8;
// Not one of Oniguruma's own return codes.
constexpr int out_of_time = -100'000;

// U+FFFF: a noncharacter, standing in for an anchor that must not match.
constexpr std::string_view never_matching = "\xEF\xBF\xBF";

// Compiling and freeing expressions is not safe on several threads at once; searching is.
// Never destroyed: the built-in grammars free their expressions when the process ends.
std::mutex& compile_mutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}

void start_oniguruma() {
    static std::once_flag started;
    std::call_once(started, [] {
        OnigEncoding encodings[] = {ONIG_ENCODING_UTF8};
        onig_initialize(encodings, 1);
    });
}

// The first position at or after `position` where a UTF-8 character starts, or the text's size.
std::size_t character_start_after(std::string_view text, std::size_t position) {
    while (position < text.size() && (static_cast<unsigned char>(text[position]) & 0xC0) == 0x80) ++position;
    return std::min(position, text.size());
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Whether the source has an escape \c (outside escaped backslashes) whose c passes the test.
template <class Test>
bool has_escape(std::string_view source, Test test) {
    for (std::size_t i = 0; i + 1 < source.size(); ++i) {
        if (source[i] != '\\') continue;
        if (test(source[i + 1])) return true;
        ++i;
    }
    return false;
}

// The source with \A and \G kept or replaced by a character that never occurs.
std::string variant_source(std::string_view source, bool keep_a, bool keep_g) {
    std::string result;
    result.reserve(source.size());
    for (std::size_t i = 0; i < source.size(); ++i) {
        if (source[i] == '\\' && i + 1 < source.size()) {
            char next = source[i + 1];
            if ((next == 'A' && !keep_a) || (next == 'G' && !keep_g)) {
                result += never_matching;
            } else {
                result += source[i];
                result += next;
            }
            ++i;
        } else {
            result += source[i];
        }
    }
    return result;
}

void append_escaped_literal(std::string& out, std::string_view text) {
    static constexpr std::string_view special = "-\\{}*+?|^$.,[]()# \t\n\r\f\v";
    for (char c : text) {
        if (special.find(c) != std::string_view::npos) out += '\\';
        out += c;
    }
}

}  // namespace

struct SearchSpace::Parts {
    OnigRegion* region = onig_region_new();
    OnigMatchParam* param = onig_new_match_param();
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
};

SearchSpace::SearchSpace() : parts_(std::make_unique<Parts>()) {
    onig_initialize_match_param(parts_->param);
    onig_set_retry_limit_in_match_of_match_param(parts_->param, retry_limit_in_match);
    onig_set_retry_limit_in_search_of_match_param(parts_->param, retry_limit_in_search);
}

SearchSpace::~SearchSpace() {
    onig_region_free(parts_->region, 1);
    onig_free_match_param(parts_->param);
}

void SearchSpace::set_deadline(std::chrono::steady_clock::time_point deadline) { parts_->deadline = deadline; }

Regex::Regex(std::string source)
    : source_(std::move(source)),
      has_a_anchor_(has_escape(source_, [](char c) { return c == 'A'; })),
      has_g_anchor_(has_escape(source_, [](char c) { return c == 'G'; })),
      has_back_references_(has_escape(source_, is_digit)),
      required_bytes_(textmate::required_bytes(source_)) {}

Regex::~Regex() {
    std::lock_guard lock(compile_mutex());
    for (auto& variant : variants_) {
        if (auto* compiled = variant.load()) onig_free(static_cast<regex_t*>(compiled));
    }
}

void* Regex::compiled(int index) const {
    if (auto* ready = variants_[index].load(std::memory_order_acquire)) return ready;
    if (failed_[index].load(std::memory_order_acquire)) return nullptr;
    start_oniguruma();
    std::lock_guard lock(compile_mutex());
    if (auto* ready = variants_[index].load(std::memory_order_acquire)) return ready;
    if (failed_[index].load()) return nullptr;
    auto pattern = variant_source(source_, index & 1, index & 2);
    auto* begin = reinterpret_cast<const OnigUChar*>(pattern.data());
    regex_t* compiled = nullptr;
    OnigErrorInfo info;
    if (onig_new(&compiled, begin, begin + pattern.size(), ONIG_OPTION_CAPTURE_GROUP,
                 ONIG_ENCODING_UTF8, ONIG_SYNTAX_DEFAULT, &info) != ONIG_NORMAL) {
        failed_[index].store(true, std::memory_order_release);
        return nullptr;
    }
    variants_[index].store(compiled, std::memory_order_release);
    return compiled;
}

std::string Regex::compile_error(bool first_line, bool at_anchor) const {
    start_oniguruma();
    auto pattern = variant_source(source_, first_line, at_anchor);
    auto* begin = reinterpret_cast<const OnigUChar*>(pattern.data());
    regex_t* compiled = nullptr;
    OnigErrorInfo info;
    std::lock_guard lock(compile_mutex());
    int code = onig_new(&compiled, begin, begin + pattern.size(), ONIG_OPTION_CAPTURE_GROUP,
                        ONIG_ENCODING_UTF8, ONIG_SYNTAX_DEFAULT, &info);
    if (code == ONIG_NORMAL) {
        onig_free(compiled);
        return {};
    }
    OnigUChar message[ONIG_MAX_ERROR_MESSAGE_LEN];
    onig_error_code_to_str(message, code, &info);
    return reinterpret_cast<const char*>(message);
}

// Oniguruma can't be interrupted, and an expression such as [ \t]*+(?<!\w)x scans to the end of
// the text from every start position without backtracking, which its retry limits don't count:
// on a long line one search could take minutes. So long texts are searched in windows of start
// positions with the deadline checked between them. A window is much larger than the one before (each
// call also scans ahead for what the expression must contain), but no larger than the last
// call's pace fits before the deadline. Short texts take one call, as before.
int Regex::search_in_windows(void* compiled_regex, std::string_view text, std::size_t start,
                             SearchSpace& space) {
    using clock = std::chrono::steady_clock;
    auto* begin = reinterpret_cast<const OnigUChar*>(text.data());
    auto* end = begin + text.size();
    auto& parts = *space.parts_;
    auto search_between = [&](std::size_t from, std::size_t to) {
        return onig_search_with_param(static_cast<regex_t*>(compiled_regex), begin, end, begin + from,
                                      begin + to, parts.region, ONIG_OPTION_NONE, parts.param);
    };
    double window = std::max<double>(1, steps_per_window / static_cast<double>(text.size() - start + 1));
    for (std::size_t from = start;;) {
        std::size_t to = character_start_after(text, from + static_cast<std::size_t>(window));
        if (to == text.size()) return search_between(from, to);
        auto call_start = clock::now();
        int found = search_between(from, to);
        if (found != ONIG_MISMATCH) return found;
        auto now = clock::now();
        if (now >= parts.deadline) return out_of_time;
        std::chrono::duration<double> took = now - call_start, left = parts.deadline - now;
        double pace = took.count() / static_cast<double>(to - from);
        window = std::max(1.0, std::min(window_growth * window, left.count() / pace));
        from = to;
    }
}

SearchStatus Regex::search(std::string_view text, std::size_t start, bool first_line, bool at_anchor,
                           SearchSpace& space, Groups& groups) const {
    auto* compiled_regex = static_cast<regex_t*>(compiled(variant(first_line, at_anchor)));
    if (!compiled_regex) return SearchStatus::error;
    auto* region = space.parts_->region;
    int found = search_in_windows(compiled_regex, text, start, space);
    if (found == ONIG_MISMATCH) return SearchStatus::not_found;
    if (found == out_of_time) return SearchStatus::out_of_time;
    if (found < 0) return SearchStatus::gave_up;
    groups.resize(static_cast<std::size_t>(region->num_regs));
    for (int i = 0; i < region->num_regs; ++i) {
        bool matched = region->beg[i] >= 0;
        groups[i] = matched ? Group{static_cast<std::size_t>(region->beg[i]),
                                    static_cast<std::size_t>(region->end[i])}
                            : Group{};
    }
    return SearchStatus::found;
}

std::string Regex::with_back_references(std::string_view text, const Groups& captured) const {
    std::string result;
    for (std::size_t i = 0; i < source_.size(); ++i) {
        if (source_[i] == '\\' && i + 1 < source_.size() && is_digit(source_[i + 1])) {
            std::size_t number = 0;
            std::size_t j = i + 1;
            for (; j < source_.size() && is_digit(source_[j]); ++j) number = number * 10 + (source_[j] - '0');
            if (number < captured.size() && captured[number].matched()) {
                auto& group = captured[number];
                append_escaped_literal(result, text.substr(group.begin, group.end - group.begin));
            }
            i = j - 1;
        } else if (source_[i] == '\\' && i + 1 < source_.size()) {
            result += source_.substr(i, 2);
            ++i;
        } else {
            result += source_[i];
        }
    }
    return result;
}

}  // namespace textmate
