#pragma once
// Highlighted HTML with classes: every scope becomes a span whose classes are the scope's atoms,
// each with a prefix ("keyword.control.python" gives hl-keyword hl-control hl-python). Text is
// escaped as the program's HTML escaper does: " & ' < > become &quot; &amp; &#39; &lt; &gt;.

#include <string>
#include <string_view>
#include <vector>

#include "highlight/grammar.h"
#include "highlight/tokenizer.h"

namespace textmate {

class HtmlWriter {
public:
    HtmlWriter(const Grammar& grammar, std::string class_prefix);

    // Makes room for this much HTML at once, sparing the copies of a growing buffer.
    void reserve(std::size_t bytes) { html_.reserve(bytes); }
    // The HTML written so far.
    std::size_t size() const { return html_.size(); }

    // Writes one line, which keeps its line feed; the parse state runs on to the next line.
    // False when the grammar failed; error() says why.
    bool write_line(std::string_view line);
    const std::string& error() const { return tokenizer_.error(); }
    // Closes every span still open and gives the HTML.
    std::string finish();

private:
    void move_to(const ScopePtr& scopes);

    Tokenizer tokenizer_;
    std::string prefix_;
    std::string html_;
    std::vector<ScopePtr> open_;  // outermost first
    std::vector<Token> tokens_;
    std::vector<ScopePtr> target_;
};

}  // namespace textmate
