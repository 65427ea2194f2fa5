#include "highlight/tokenizer.h"

#include <algorithm>
#include <array>
#include <chrono>

namespace textmate {

namespace {

constexpr std::size_t npos = std::string_view::npos;

// Work allowed per line, in searches plus bytes scanned, so that no input keeps the tokenizer
// busy for long: a fixed allowance plus an amount per byte of the line.
constexpr std::size_t work_per_line = 4'000'000;
constexpr std::size_t work_per_byte = 256;
constexpr std::size_t work_per_search = 16;
// A search that hit Oniguruma's backtracking limit costs this much.
constexpr std::size_t work_of_abandoned_search = 1'000'000;
// Searches whose work Oniguruma can't report (a look-ahead running far on every search) are
// bounded by time as well: a line is given at most this long.
constexpr auto time_per_line = std::chrono::milliseconds(500);
constexpr std::size_t searches_between_clock_reads = 256;
// Expressions at least this long (look-aheads over nested brackets and the like) cost far more
// per start tried than short ones.
constexpr std::size_t long_expression = 60;
// Deeper nesting than this is not followed: a begin found there is taken as a plain match.
constexpr std::size_t max_stack_depth = 1'000;

std::size_t utf8_length(unsigned char lead) {
    if (lead < 0xC0) return 1;
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    return 4;
}

// Replaces each byte that is not part of well-formed UTF-8 by '?', keeping every offset.
void repair_utf8(std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = utf8_length(lead);
        bool valid = lead < 0x80 || (lead >= 0xC2 && lead <= 0xF4 && i + length <= text.size());
        for (std::size_t k = 1; valid && k < length; ++k) {
            valid = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        }
        if (valid && length == 3) {
            auto second = static_cast<unsigned char>(text[i + 1]);
            valid = !(lead == 0xE0 && second < 0xA0) && !(lead == 0xED && second >= 0xA0);
        } else if (valid && length == 4) {
            auto second = static_cast<unsigned char>(text[i + 1]);
            valid = !(lead == 0xF0 && second < 0x90) && !(lead == 0xF4 && second >= 0x90);
        }
        if (!valid) {
            text[i] = '?';
            length = 1;
        }
        i += length;
    }
}

ScopePtr push_scope(ScopePtr base, std::string_view name) {
    while (!name.empty()) {
        auto space = name.find(' ');
        auto atom = name.substr(0, space);
        // A scope needs a name that has atoms: "." or "" would make a span without a class.
        if (atom.find_first_not_of('.') != std::string_view::npos) {
            std::size_t depth = base ? base->depth + 1 : 1;
            base = std::make_shared<const Scope>(Scope{std::move(base), std::string(atom), depth});
        }
        if (space == npos) break;
        name.remove_prefix(space + 1);
    }
    return base;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A scope name with $N and ${N:/downcase} or ${N:/upcase} replaced by the captured text.
std::string expand_name(const std::string& name, std::string_view text, const Groups& groups) {
    if (name.find('$') == std::string::npos) return name;
    std::string result;
    for (std::size_t i = 0; i < name.size(); ++i) {
        std::size_t number = 0, after = i + 1;
        int change = 0;  // 1 down, 2 up
        if (name[i] == '$' && after < name.size() && is_digit(name[after])) {
            for (; after < name.size() && is_digit(name[after]); ++after) number = number * 10 + (name[after] - '0');
        } else if (name.compare(i, 2, "${") == 0) {
            std::size_t k = i + 2;
            for (; k < name.size() && is_digit(name[k]); ++k) number = number * 10 + (name[k] - '0');
            auto rest = std::string_view(name).substr(k);
            if (k == i + 2) {
                result += name[i];
                continue;
            }
            if (rest.starts_with(":/downcase}")) change = 1, after = k + 11;
            else if (rest.starts_with(":/upcase}")) change = 2, after = k + 9;
            else {
                result += name[i];
                continue;
            }
        } else {
            result += name[i];
            continue;
        }
        if (number < groups.size() && groups[number].matched()) {
            auto captured = text.substr(groups[number].begin, groups[number].end - groups[number].begin);
            while (!captured.empty() && captured.front() == '.') captured.remove_prefix(1);
            for (char c : captured) {
                if (change == 1 && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
                if (change == 2 && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
                result += c;
            }
        }
        i = after - 1;
    }
    return result;
}

}  // namespace

// What the rule of the top frame found: its end (rule is null) or one of its patterns.
struct Tokenizer::Found {
    const Rule* rule = nullptr;
    Groups groups;
};

// State shared by every run over one line: the tokens made so far and the work left.
struct Tokenizer::Line {
    std::vector<Token>& tokens;
    std::size_t first_token = 0;
    std::size_t produced = 0;
    std::size_t work_left = 0;
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::now() + time_per_line;
    std::size_t searches = 0;
    bool failed = false;
    // One past the last position of each byte in the line; 0 for bytes it lacks.
    std::array<std::size_t, 256> byte_ends{};

    void note_bytes(std::string_view text) {
        for (std::size_t i = 0; i < text.size(); ++i) byte_ends[static_cast<unsigned char>(text[i])] = i + 1;
    }
    // Whether each of the sets has a byte that occurs at or after `position`.
    bool holds_after(const std::vector<std::string>& sets, std::size_t position) const {
        return std::all_of(sets.begin(), sets.end(), [&](const std::string& set) {
            return std::any_of(set.begin(), set.end(), [&](char byte) {
                return byte_ends[static_cast<unsigned char>(byte)] > position;
            });
        });
    }

    void charge(std::size_t work) {
        work_left -= std::min(work_left, work);
        if (++searches % searches_between_clock_reads == 0 && std::chrono::steady_clock::now() > deadline)
            work_left = 0;
    }

    // Ends the current token at `end`; it joins the one before when their scopes are the same.
    void produce(const ScopePtr& scopes, std::size_t end) {
        if (end <= produced) return;
        if (tokens.size() > first_token && tokens.back().scopes == scopes) {
            tokens.back().end = end;
        } else {
            tokens.push_back(Token{end, scopes});
        }
        produced = end;
    }
};

// One pass over a line, or over the part of it that a capture holds.
struct Tokenizer::Run {
    Line& line;
    std::string_view text;
    SearchMemory& memory;
    // Set by each search: the expression matches nowhere from there to the text's end, and so
    // nowhere after any later position either.
    bool nowhere_later = false;
};

std::vector<Tokenizer::SearchMemory::Table>& Tokenizer::SearchMemory::spare_tables() {
    thread_local std::vector<Table> spare;
    return spare;
}

Tokenizer::SearchMemory::SearchMemory() {
    std::vector<Table>& spare = spare_tables();
    if (spare.empty()) {
        entries_.resize(16);
        return;
    }
    // Entries of the table's last generation belong to its earlier owner: start after it.
    entries_ = std::move(spare.back().entries);
    generation_ = spare.back().generation + 1;
    live_ = std::move(spare.back().live);
    spare.pop_back();
}

Tokenizer::SearchMemory::~SearchMemory() {
    // A few tables are enough for nested captures; more would only hold memory.
    constexpr std::size_t kSpareTables = 8;
    std::vector<Table>& spare = spare_tables();
    if (!entries_.empty() && spare.size() < kSpareTables)
        spare.push_back(Table{std::move(entries_), generation_, std::move(live_)});
}

std::vector<Tokenizer::SearchMemory::LiveExpression>* Tokenizer::SearchMemory::live_expressions(const Rule* rule,
                                                                                           const Regex* end) {
    for (std::size_t i = 0; i < live_used_; ++i) {
        if (live_[i].rule == rule && live_[i].end == end) return &live_[i].expressions;
    }
    return nullptr;
}

std::vector<Tokenizer::SearchMemory::LiveExpression>& Tokenizer::SearchMemory::add_live_expressions(
    const Rule* rule, const Regex* end) {
    if (live_used_ == live_.size()) live_.emplace_back();
    auto& live = live_[live_used_++];
    live.rule = rule;
    live.end = end;
    live.expressions.clear();
    return live.expressions;
}

// The slot holding the key, or the free slot where it belongs.
std::size_t Tokenizer::SearchMemory::slot_of(std::uintptr_t key) const {
    std::size_t mask = entries_.size() - 1;
    std::size_t slot = ((key >> 4) * 0x9E3779B97F4A7C15ull >> 20) & mask;
    while (entries_[slot].generation == generation_ && entries_[slot].key != key) slot = (slot + 1) & mask;
    return slot;
}

const Tokenizer::SearchMemory::Entry* Tokenizer::SearchMemory::find(std::uintptr_t key) const {
    auto& entry = entries_[slot_of(key)];
    return entry.generation == generation_ ? &entry : nullptr;
}

void Tokenizer::SearchMemory::store(std::uintptr_t key, std::size_t from, std::size_t none_before, bool found,
                                    const Groups& groups) {
    auto* entry = &entries_[slot_of(key)];
    if (entry->generation != generation_) {
        if (used_ >= entries_.size() / 2) {
            grow();
            entry = &entries_[slot_of(key)];
        }
        entry->generation = generation_;
        entry->key = key;
        ++used_;
    }
    entry->from = from;
    entry->found = found;
    entry->none_before = none_before;
    if (found) entry->groups = groups;
}

void Tokenizer::SearchMemory::grow() {
    std::vector<Entry> old(entries_.size() * 2);
    old.swap(entries_);
    for (auto& entry : old) {
        if (entry.generation == generation_) entries_[slot_of(entry.key)] = std::move(entry);
    }
}

// The slot holding the expression, or the empty slot where it belongs.
std::size_t Tokenizer::ExpressionSet::slot_of(const Regex* regex) const {
    std::size_t mask = slots_.size() - 1;
    std::size_t slot = (reinterpret_cast<std::uintptr_t>(regex) >> 4) * 0x9E3779B97F4A7C15ull >> 20 & mask;
    while (slots_[slot] && slots_[slot] != regex) slot = (slot + 1) & mask;
    return slot;
}

void Tokenizer::ExpressionSet::insert(const Regex* regex) {
    auto slot = slot_of(regex);
    if (slots_[slot]) return;
    if (++used_ * 2 > slots_.size()) {
        std::vector<const Regex*> old(slots_.size() * 2);
        old.swap(slots_);
        for (auto* kept : old) {
            if (kept) slots_[slot_of(kept)] = kept;
        }
        slot = slot_of(regex);
    }
    slots_[slot] = regex;
}

Tokenizer::Tokenizer(const Grammar& grammar, Searches searches) : rules_(&grammar.rules()), searches_(searches) {
    auto root_scopes = push_scope(nullptr, rules_->scope_name());
    stack_.push_back(Frame{&rules_->root(), root_scopes, root_scopes});
}

bool Tokenizer::tokenize_line(std::string_view line, std::vector<Token>& tokens) {
    if (out_of_work_) {
        if (!line.empty()) tokens.push_back(Token{line.size(), stack_.back().content_scopes});
        return true;
    }
    buffer_.assign(line);
    if (buffer_.empty() || buffer_.back() != '\n') buffer_ += '\n';
    repair_utf8(buffer_);
    for (auto& frame : stack_) {
        frame.enter_position = npos;
        frame.anchor_position = npos;
    }
    std::size_t first_token = tokens.size();
    Line state{tokens, first_token, 0, work_per_line + work_per_byte * buffer_.size()};
    state.note_bytes(buffer_);
    space_.set_deadline(state.deadline);
    line_memory_.clear();
    Run run{state, buffer_, line_memory_};
    std::size_t position = 0;
    bool first_line = first_line_;
    auto anchor = check_while_rules(run, position, first_line);
    if (!state.failed) tokenize_run(run, stack_, position, first_line, anchor);
    first_line_ = false;
    out_of_work_ = state.work_left == 0;
    if (state.failed) return false;
    // The line feed added to a last line is no part of the text.
    std::size_t kept = first_token, previous = 0;
    for (std::size_t i = first_token; i < tokens.size(); ++i) {
        auto end = std::min(tokens[i].end, line.size());
        if (end <= previous) continue;
        tokens[kept] = std::move(tokens[i]);
        tokens[kept++].end = previous = end;
    }
    tokens.resize(kept);
    return true;
}

std::size_t Tokenizer::check_while_rules(Run& run, std::size_t& position, bool& first_line) {
    std::size_t anchor = stack_.back().begin_reached_line_end ? 0 : npos;
    for (std::size_t i = 0; i < stack_.size(); ++i) {
        auto& frame = stack_[i];
        if (frame.rule->kind != Rule::Kind::begin_while) continue;
        Groups groups;
        if (!frame.end || !search(run, *frame.end, position, first_line, position == anchor, groups)) {
            if (!run.line.failed) stack_.resize(i);
            break;
        }
        run.line.produce(frame.content_scopes, groups[0].begin);
        handle_captures(run, frame.content_scopes, frame.rule->end_captures, groups, first_line);
        run.line.produce(frame.content_scopes, groups[0].end);
        anchor = groups[0].end;
        if (groups[0].end > position) {
            position = groups[0].end;
            first_line = false;
        }
    }
    return anchor;
}

void Tokenizer::tokenize_run(Run& run, std::vector<Frame>& stack, std::size_t position, bool first_line,
                             std::size_t anchor) {
    auto& line = run.line;
    const std::size_t line_end = run.text.size();
    Found found;
    while (true) {
        const Frame& top = stack.back();
        if (line.work_left == 0 || !scan(run, top, position, first_line, anchor, found)) {
            line.produce(top.content_scopes, line_end);
            return;
        }
        auto [begin, end] = found.groups[0];
        bool advanced = end > position;
        // A match that neither moves on nor changes the state is stepped past by one character.
        auto step_past = [&](const ScopePtr& scopes) {
            if (position >= line_end) return false;
            position = std::min(line_end, position + utf8_length(static_cast<unsigned char>(run.text[position])));
            line.produce(scopes, position);
            first_line = false;
            return true;
        };
        if (!found.rule) {
            Frame popped = top;
            line.produce(popped.content_scopes, begin);
            handle_captures(run, popped.name_scopes, popped.rule->end_captures, found.groups, first_line);
            line.produce(popped.name_scopes, end);
            if (!advanced && popped.enter_position == position) {
                if (step_past(popped.content_scopes)) continue;
                return;
            }
            stack.pop_back();
            anchor = popped.anchor_position;
        } else {
            const Rule& rule = *found.rule;
            line.produce(top.content_scopes, begin);
            auto name_scopes = push_scope(top.content_scopes, expand_name(rule.name, run.text, found.groups));
            handle_captures(run, name_scopes, rule.captures, found.groups, first_line);
            line.produce(name_scopes, end);
            if (rule.kind == Rule::Kind::match) {
                if (!advanced) {
                    if (step_past(top.content_scopes)) continue;
                    return;
                }
            } else {
                bool repeated = false;
                for (auto it = stack.rbegin(); it != stack.rend() && it->enter_position == position; ++it) {
                    repeated = repeated || it->rule == &rule;
                }
                if (!advanced && (repeated || stack.size() >= max_stack_depth)) {
                    if (step_past(top.content_scopes)) continue;
                    return;
                }
                if (stack.size() >= max_stack_depth) {
                    position = end;
                    continue;
                }
                Frame frame{&rule, name_scopes,
                            push_scope(name_scopes, expand_name(rule.content_name, run.text, found.groups)),
                            end_expression(rule, run.text, found.groups), position, anchor, end == line_end};
                anchor = end;
                stack.push_back(std::move(frame));
            }
        }
        if (line.failed) return;
        if (advanced) {
            position = end;
            first_line = false;
        }
    }
}

bool Tokenizer::scan(Run& run, const Frame& frame, std::size_t position, bool first_line, std::size_t anchor,
                     Found& found) {
    bool at_anchor = position == anchor;
    const auto& patterns = frame.rule->scan();
    // The end comes first or last in the order in which expressions win ties, the patterns between.
    std::size_t end_order = frame.rule->kind != Rule::Kind::begin_end ? npos
                            : frame.rule->end_pattern_last           ? patterns.size() + 1
                                                                     : 0;
    // Expressions known to match nowhere in the rest of the text are not asked again; long ones
    // are searched last, bounded by the matches the short ones found.
    auto* live = run.memory.live_expressions(frame.rule, frame.end);
    if (!live) {
        live = &run.memory.add_live_expressions(frame.rule, frame.end);
        for (std::size_t order = 0; order < patterns.size() + 2; ++order) {
            bool pattern = order >= 1 && order <= patterns.size();
            const Regex* regex = order == end_order ? frame.end : pattern ? patterns[order - 1]->match : nullptr;
            if (regex) live->push_back({order, regex, regex->source().size() >= long_expression});
        }
    }
    Earliest best;
    bool dropped = false;
    auto consider = [&](SearchMemory::LiveExpression& expression) {
        if (find_earliest(run, *expression.regex, expression.order, position, first_line, at_anchor, found, best))
            return;
        expression.regex = nullptr;
        dropped = true;
    };
    deferred_.clear();
    for (auto& expression : *live) {
        if (expression.late) deferred_.push_back(&expression - live->data());
        else consider(expression);
    }
    for (auto index : deferred_) consider((*live)[index]);
    if (dropped) std::erase_if(*live, [](auto& expression) { return !expression.regex; });
    if (best.position != npos) found.rule = best.order == end_order ? nullptr : patterns[best.order - 1];
    if (!rules_->injections().empty())
        scan_injections(run, frame, position, first_line, at_anchor, found, best.position);
    return best.position != npos && !run.line.failed;
}

// An injection wins when it matches before the frame's own patterns, or at the same place
// when its selector began with "L:".
void Tokenizer::scan_injections(Run& run, const Frame& frame, std::size_t position, bool first_line,
                                bool at_anchor, Found& found, std::size_t& best) {
    scope_names_.clear();
    for (auto* scope = frame.content_scopes.get(); scope; scope = scope->parent.get()) scope_names_.push_back(scope->name);
    std::reverse(scope_names_.begin(), scope_names_.end());
    std::size_t injected_best = npos;
    int priority = 0;
    Found injected;
    for (auto& injection : rules_->injections()) {
        if (!injection.matcher(scope_names_)) continue;
        Earliest earliest;
        Found candidate;
        const auto& patterns = injection.rule->scan();
        for (std::size_t order = 0; order < patterns.size(); ++order) {
            if (patterns[order]->match)
                find_earliest(run, *patterns[order]->match, order, position, first_line, at_anchor, candidate, earliest);
        }
        if (earliest.position >= injected_best) continue;
        candidate.rule = patterns[earliest.order];
        injected_best = earliest.position;
        priority = injection.priority;
        injected = std::move(candidate);
        if (injected_best == position) break;
    }
    if (injected_best < best || (injected_best == best && injected_best != npos && priority < 0)) {
        best = injected_best;
        found = std::move(injected);
    }
}

// Makes the expression's match the one found (its groups, and its order in `best`) when it starts
// before `best`, or where it starts when the expression comes first in the order. False when the
// expression matches nowhere from here to the text's end.
bool Tokenizer::find_earliest(Run& run, const Regex& regex, std::size_t order, std::size_t position,
                              bool first_line, bool at_anchor, Found& found, Earliest& best) {
    std::size_t limit = best.position == npos ? npos : best.position + (order < best.order ? 1 : 0);
    if (limit <= position || run.line.failed) return true;
    if (!search(run, regex, position, first_line, at_anchor, scratch_groups_, limit)) return !run.nowhere_later;
    if (scratch_groups_[0].begin < limit) {
        best = Earliest{scratch_groups_[0].begin, order};
        found.groups.swap(scratch_groups_);
    }
    return true;
}

// A search that only needs a match starting before `limit` (a later one loses to a match already
// found) tries the starts before it alone, and what it learns is remembered and built on.
bool Tokenizer::search(Run& run, const Regex& regex, std::size_t position, bool first_line, bool at_anchor,
                       Groups& groups, std::size_t limit) {
    auto& line = run.line;
    bool shortcuts = searches_ == Searches::shortcut;
    bool rememberable = shortcuts && !regex.depends_on_start(at_anchor);
    // Keyed by the compiled form searched, not by the conditions: an expression without \A or
    // \G gives the same answer on the first line and off it, at the anchor and away from it.
    auto key = reinterpret_cast<std::uintptr_t>(&regex) | static_cast<std::uintptr_t>(regex.variant(first_line, at_anchor));
    std::size_t from = position, start = position;
    // Only an expression searched the same way wherever the search starts may be dropped.
    bool same_everywhere = rememberable && regex.variant(true, true) == 0;
    run.nowhere_later = false;
    if (rememberable) {
        auto* remembered = run.memory.find(key);
        if (remembered && remembered->from <= position) {
            if (remembered->found) {
                if (remembered->groups[0].begin >= position) {
                    groups = remembered->groups;
                    return true;
                }
            } else if (remembered->none_before >= limit) {
                run.nowhere_later = same_everywhere && remembered->none_before == npos;
                return false;
            } else if (remembered->none_before > position) {
                from = remembered->from;
                start = remembered->none_before;
            }
        }
    }
    // An expression whose required bytes the rest of the line lacks can't match (a capture's text
    // ends before the line does, so they are missing from it too). That is trusted only once a
    // search of the expression has ended within the backtracking limits here: text on which one
    // backtracks without end must still use up the line's work.
    bool may_match = !shortcuts || line.holds_after(regex.required_bytes(), start) || !well_behaved_.contains(&regex);
    bool limited = may_match && rememberable && limit < run.text.size();
    auto status = !may_match ? SearchStatus::not_found
                  : limited  ? regex.search_before(run.text, start, limit, first_line, at_anchor, space_, groups)
                             : regex.search(run.text, start, first_line, at_anchor, space_, groups);
    if (may_match && !regex.required_bytes().empty() &&
        (status == SearchStatus::found || status == SearchStatus::not_found))
        well_behaved_.insert(&regex);
    bool found = status == SearchStatus::found;
    std::size_t searched_to = limited ? limit : run.text.size();
    std::size_t scanned = (found ? groups[0].end : searched_to) - start;
    std::size_t work = work_per_search + scanned + (status == SearchStatus::gave_up ? work_of_abandoned_search : 0);
    line.charge(work);
    if (status == SearchStatus::out_of_time) line.work_left = 0;
    if (status == SearchStatus::error) {
        line.failed = true;
        error_ = "can't compile '" + regex.source() + "': " + regex.compile_error(first_line, at_anchor);
        return false;
    }
    if (rememberable) run.memory.store(key, from, limited ? limit : npos, found, groups);
    run.nowhere_later = same_everywhere && !found && !limited;
    return found;
}

void Tokenizer::handle_captures(Run& run, const ScopePtr& base, const CaptureRules& captures, const Groups& groups,
                                bool first_line) {
    if (captures.empty()) return;
    struct Open {
        ScopePtr scopes;
        std::size_t end;
    };
    std::vector<Open> open;
    auto& line = run.line;
    std::size_t match_end = groups[0].end;
    std::size_t count = std::min(captures.size(), groups.size());
    for (std::size_t i = 0; i < count && !line.failed; ++i) {
        auto& capture = captures[i];
        auto& group = groups[i];
        if (!group.matched() || group.begin == group.end) continue;
        if (group.begin > match_end) break;
        while (!open.empty() && open.back().end <= group.begin) {
            line.produce(open.back().scopes, open.back().end);
            open.pop_back();
        }
        line.produce(open.empty() ? base : open.back().scopes, group.begin);
        if (capture.patterns) {
            auto name_scopes = push_scope(base, expand_name(capture.name, run.text, groups));
            auto content_scopes = push_scope(name_scopes, expand_name(capture.content_name, run.text, groups));
            std::vector<Frame> stack{Frame{capture.patterns, name_scopes, content_scopes, nullptr, group.begin}};
            SearchMemory memory;
            Run inner{line, run.text.substr(0, group.end), memory};
            tokenize_run(inner, stack, group.begin, first_line && group.begin == 0, npos);
            continue;
        }
        if (!capture.name.empty()) {
            auto scopes = push_scope(open.empty() ? base : open.back().scopes, expand_name(capture.name, run.text, groups));
            open.push_back(Open{std::move(scopes), group.end});
        }
    }
    while (!open.empty()) {
        line.produce(open.back().scopes, open.back().end);
        open.pop_back();
    }
}

const Regex* Tokenizer::end_expression(const Rule& rule, std::string_view text, const Groups& groups) {
    if (!rule.end || !rule.end->has_back_references()) return rule.end;
    auto source = rule.end->with_back_references(text, groups);
    auto& slot = resolved_ends_[source];
    if (!slot) slot = std::make_unique<Regex>(source);
    return slot.get();
}

}  // namespace textmate
