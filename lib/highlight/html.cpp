/*
 * Writes highlighted lines as escaped HTML, opening nested spans that follow each token's scope
 * chain. The spans still open are kept between lines, so a scope may run across line ends.
 * write_line is called per line, then finish once, to close what remains.
 */
#include "highlight/html.h"

#include "textutil/textutil.h"

namespace textmate {

HtmlWriter::HtmlWriter(const Grammar& grammar, std::string class_prefix)
    : tokenizer_(grammar), prefix_(std::move(class_prefix)) {}

bool HtmlWriter::write_line(std::string_view line) {
    tokens_.clear();
    if (!tokenizer_.tokenize_line(line, tokens_)) return false;
    std::size_t start = 0;
    for (auto& token : tokens_) {
        move_to(token.scopes);
        // token.end is an offset in the line, so each token's text runs from the previous token's
        // end.
        textutil::append_escaped_html(html_, line.substr(start, token.end - start));
        start = token.end;
    }
    return true;
}

std::string HtmlWriter::finish() {
    for (std::size_t i = 0; i < open_.size(); ++i) html_ += "</span>";
    open_.clear();
    return std::move(html_);
}

// Closes the spans the token is not in and opens the ones it is in, outermost first. Only the
// scopes that differ are walked, so deep nesting costs nothing per token.
void HtmlWriter::move_to(const ScopePtr& scopes) {
    target_.clear();
    for (auto* scope = &scopes; *scope; scope = &(*scope)->parent) {
        auto depth = (*scope)->depth;
        // Depths start at 1. With a, b, c open and a token whose scopes are d (depth 3), then b,
        // then a, d is taken and the walk stops at b.
        if (depth <= open_.size() && open_[depth - 1] == *scope) break;
        target_.push_back(*scope);
    }
    // Here shared is 2, so the c span closes and the d span opens. When nothing differs, spans
    // deeper than the token's scope close; null scopes close them all.
    std::size_t shared = target_.empty() ? (scopes ? scopes->depth : 0) : target_.back()->depth - 1;
    for (std::size_t i = shared; i < open_.size(); ++i) html_ += "</span>";
    open_.resize(shared);
    for (auto it = target_.rbegin(); it != target_.rend(); ++it) {
        auto& scope = *it;
        html_ += "<span class=\"";
        std::string_view name = scope->name;
        bool first = true;
        while (!name.empty()) {
            auto dot = name.find('.');
            auto atom = name.substr(0, dot);
            name = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
            // Leading, trailing or doubled dots yield empty atoms, which get no class.
            if (atom.empty()) continue;
            if (!first) html_ += ' ';
            first = false;
            html_ += prefix_;
            textutil::append_escaped_html(html_, atom);
        }
        html_ += "\">";
        open_.push_back(scope);
    }
}

}  // namespace textmate
