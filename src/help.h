#pragma once
// The built-in help: topics, one page per diagnostic code, and the whole help as one text.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codes.h"
#include "main.h"

namespace qel::help {

// `qel help [TOPIC]`: a topic by name or alias, a code by number or short name, a tool of
// `qel util`, or the codes list for exactly "codes".
CommandResult cmd_help(const std::optional<std::string>& topic);
std::string codes_page();
// The code's page with its severity paragraph.
std::string code_page(const codes::CodeInfo& info);
// The 47 topic names in table order.
std::vector<std::string> topic_names();
// Every help page as one text.
std::string dump_all();
void dump_section(std::string& out, std::string_view title, std::string_view body);

}  // namespace qel::help
