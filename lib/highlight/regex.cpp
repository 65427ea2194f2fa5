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

// Texts at least this long past the start are searched with the form that can stop at the deadline.
constexpr std::size_t long_text = 4096;
// That form begins with a callout, made at every start position tried; reading the clock at every
// one would cost more than many of the attempts themselves.
constexpr std::string_view deadline_callout = "(?{})";
constexpr unsigned attempts_between_clock_reads = 64;
constexpr int interruptible = 4;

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

struct Deadline {
    std::chrono::steady_clock::time_point at = std::chrono::steady_clock::time_point::max();
    unsigned attempts = 0;
};

// Called by Oniguruma at each start position a long search tries.
int check_deadline(OnigCalloutArgs*, void* user_data) {
    auto& deadline = *static_cast<Deadline*>(user_data);
    if (++deadline.attempts % attempts_between_clock_reads != 0) return ONIG_CALLOUT_SUCCESS;
    return std::chrono::steady_clock::now() < deadline.at ? ONIG_CALLOUT_SUCCESS : ONIG_ABORT;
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

// The source with \A and \G kept or replaced by a character that never occurs, after the
// deadline callout when the variant is interruptible. Only the first alternative gets the callout,
// and that is enough: every attempt enters it first.
std::string variant_source(std::string_view source, int variant) {
    bool keep_a = variant & 1, keep_g = variant & 2;
    std::string result(variant & interruptible ? deadline_callout : "");
    result.reserve(result.size() + source.size());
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

// Callers hold the compile mutex.
int compile_variant(std::string_view source, int variant, regex_t*& compiled, OnigErrorInfo& info) {
    auto pattern = variant_source(source, variant);
    auto* begin = reinterpret_cast<const OnigUChar*>(pattern.data());
    return onig_new(&compiled, begin, begin + pattern.size(), ONIG_OPTION_CAPTURE_GROUP, ONIG_ENCODING_UTF8,
                    ONIG_SYNTAX_DEFAULT, &info);
}

void copy_groups(const OnigRegion& region, Groups& groups) {
    groups.resize(static_cast<std::size_t>(region.num_regs));
    for (int i = 0; i < region.num_regs; ++i) {
        bool matched = region.beg[i] >= 0;
        groups[i] = matched ? Group{static_cast<std::size_t>(region.beg[i]), static_cast<std::size_t>(region.end[i])}
                            : Group{};
    }
}

// What Oniguruma's answer to a search or a match means; a match's groups are copied out.
SearchStatus status_of(int answer, const OnigRegion& region, Groups& groups) {
    if (answer == ONIG_MISMATCH) return SearchStatus::not_found;
    if (answer == ONIG_ABORT) return SearchStatus::out_of_time;
    if (answer < 0) return SearchStatus::gave_up;
    copy_groups(region, groups);
    return SearchStatus::found;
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
    Deadline deadline;
};

SearchSpace::SearchSpace() : parts_(std::make_unique<Parts>()) {
    onig_initialize_match_param(parts_->param);
    onig_set_retry_limit_in_match_of_match_param(parts_->param, retry_limit_in_match);
    onig_set_retry_limit_in_search_of_match_param(parts_->param, retry_limit_in_search);
    onig_set_progress_callout_of_match_param(parts_->param, check_deadline);
    onig_set_callout_user_data_of_match_param(parts_->param, &parts_->deadline);
}

SearchSpace::~SearchSpace() {
    onig_region_free(parts_->region, 1);
    onig_free_match_param(parts_->param);
}

void SearchSpace::set_deadline(std::chrono::steady_clock::time_point deadline) { parts_->deadline.at = deadline; }

Regex::Regex(std::string source)
    : source_(std::move(source)),
      has_a_anchor_(has_escape(source_, [](char c) { return c == 'A'; })),
      has_g_anchor_(has_escape(source_, [](char c) { return c == 'G'; })),
      has_back_references_(has_escape(source_, is_digit)),
      bytes_(expression_bytes(source_)) {}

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
    regex_t* compiled = nullptr;
    OnigErrorInfo info;
    if (compile_variant(source_, index, compiled, info) != ONIG_NORMAL) {
        failed_[index].store(true, std::memory_order_release);
        return nullptr;
    }
    variants_[index].store(compiled, std::memory_order_release);
    return compiled;
}

// Either form of the variant may fail: the deadline callout can't stand everywhere the source can.
std::string Regex::compile_error(bool first_line, bool at_anchor) const {
    start_oniguruma();
    std::lock_guard lock(compile_mutex());
    for (int index : {variant(first_line, at_anchor), variant(first_line, at_anchor) | interruptible}) {
        regex_t* compiled = nullptr;
        OnigErrorInfo info;
        int code = compile_variant(source_, index, compiled, info);
        if (code == ONIG_NORMAL) {
            onig_free(compiled);
            continue;
        }
        OnigUChar message[ONIG_MAX_ERROR_MESSAGE_LEN];
        onig_error_code_to_str(message, code, &info);
        return reinterpret_cast<const char*>(message);
    }
    return {};
}

// Oniguruma can't be interrupted from outside, and an expression such as [ \t]*+(?<!\w)x scans to
// the end of the text from every start position without backtracking, which its retry limits
// don't count: on a long line one search could take minutes. So long texts are searched with the
// form whose callout stops the search at the deadline. (Searching a range of start positions at a
// time would not do: Oniguruma then also ends the text a match may read at the range's end.)
SearchStatus Regex::search(std::string_view text, std::size_t start, bool first_line, bool at_anchor,
                           SearchSpace& space, Groups& groups) const {
    auto* compiled_regex = static_cast<regex_t*>(compiled_for(text, start, first_line, at_anchor));
    if (!compiled_regex) return SearchStatus::error;
    auto& parts = *space.parts_;
    auto* begin = reinterpret_cast<const OnigUChar*>(text.data());
    auto* end = begin + text.size();
    int found = onig_search_with_param(compiled_regex, begin, end, begin + start, end, parts.region,
                                       ONIG_OPTION_NONE, parts.param);
    return status_of(found, *parts.region, groups);
}

SearchStatus Regex::search_before(std::string_view text, std::size_t start, std::size_t limit, bool first_line,
                                  bool at_anchor, SearchSpace& space, Groups& groups) const {
    auto* compiled_regex = static_cast<regex_t*>(compiled_for(text, start, first_line, at_anchor));
    if (!compiled_regex) return SearchStatus::error;
    auto& parts = *space.parts_;
    auto* begin = reinterpret_cast<const OnigUChar*>(text.data());
    auto* end = begin + text.size();
    for (std::size_t at = start; at < limit; ++at) {
        auto byte = static_cast<unsigned char>(text[at]);
        if ((byte & 0xC0) == 0x80 || !bytes_.first[byte]) continue;
        if (!bytes_.before.all() && (at == 0 || !bytes_.before[static_cast<unsigned char>(text[at - 1])])) continue;
        int length = onig_match_with_param(compiled_regex, begin, end, begin + at, parts.region, ONIG_OPTION_NONE,
                                           parts.param);
        if (length != ONIG_MISMATCH) return status_of(length, *parts.region, groups);
    }
    return SearchStatus::not_found;
}

// The form a search of the text from `start` uses: long texts get the one that stops at the deadline.
void* Regex::compiled_for(std::string_view text, std::size_t start, bool first_line, bool at_anchor) const {
    return compiled(variant(first_line, at_anchor) | (text.size() - start >= long_text ? interruptible : 0));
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
