// Build-time generator: packs the grammars named in grammars.txt, and every grammar they include
// by scope name, into one zlib-compressed blob written as a C++ source file.
//
// Usage: embed_grammars LIST GRAMMAR_DIR OUTPUT.cpp
//
// The blob is an index line (a JSON array of {name, scope, extensions, offset, size}) followed by
// a line feed and the minified grammars, one after the other, at the offsets the index gives.

#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace {

using nlohmann::json;

struct Listed {
    std::string file;
    std::vector<std::string> extensions;
};

struct List {
    std::vector<Listed> grammars;
    std::set<std::string> excluded;
};

[[noreturn]] void fail(const std::string& message) {
    std::cerr << "embed_grammars: " << message << "\n";
    std::exit(1);
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) fail("can't read " + path.string());
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

List read_list(const std::filesystem::path& path) {
    List list;
    std::istringstream lines(read_file(path));
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '!') {
            list.excluded.insert(line.substr(1));
            continue;
        }
        auto colon = line.find(':');
        if (colon == std::string::npos) fail("no colon in list line: " + line);
        Listed entry{line.substr(0, colon), {}};
        std::istringstream words(line.substr(colon + 1));
        std::string word;
        while (words >> word) entry.extensions.push_back(word);
        list.grammars.push_back(std::move(entry));
    }
    return list;
}

// Scope names of other grammars that a grammar includes ("source.css" or "source.css#rule").
void collect_included_scopes(const json& node, std::set<std::string>& scopes) {
    if (node.is_object()) {
        for (auto& [key, value] : node.items()) {
            if (key == "include" && value.is_string()) {
                auto target = value.get<std::string>();
                if (!target.empty() && target[0] != '#' && target[0] != '$')
                    scopes.insert(target.substr(0, target.find('#')));
            } else {
                collect_included_scopes(value, scopes);
            }
        }
    } else if (node.is_array()) {
        for (auto& value : node) collect_included_scopes(value, scopes);
    }
}

// Drops what the tokenizer never reads: contributor notes, folding markers, string comments.
void strip_unused(json& node) {
    static const std::set<std::string> unused = {
        "information_for_contributors", "$schema", "fileTypes", "firstLineMatch",
        "foldingStartMarker", "foldingStopMarker", "uuid", "version", "displayName"};
    if (node.is_object()) {
        for (auto it = node.begin(); it != node.end();) {
            bool drop = unused.count(it.key()) || (it.key() == "comment" && it->is_string());
            if (drop) {
                it = node.erase(it);
            } else {
                strip_unused(*it);
                ++it;
            }
        }
    } else if (node.is_array()) {
        for (auto& value : node) strip_unused(value);
    }
}

struct Available {
    std::map<std::string, json> by_file;
    std::map<std::string, std::string> file_by_scope;
};

Available read_grammars(const std::filesystem::path& dir) {
    Available available;
    std::error_code error;
    std::filesystem::directory_iterator entries(dir, error);
    // The grammars come from an npm package that a fresh clone doesn't have yet.
    if (error)
        fail("can't read the grammar folder " + dir.string() + " (" + error.message() +
             "); run scripts/setup.sh first, which installs it");
    for (auto& entry : entries) {
        if (entry.path().extension() != ".json") continue;
        auto grammar = json::parse(read_file(entry.path()), nullptr, false);
        if (grammar.is_discarded() || !grammar.contains("scopeName"))
            fail("not a grammar: " + entry.path().string());
        auto file = entry.path().stem().string();
        available.file_by_scope[grammar["scopeName"].get<std::string>()] = file;
        available.by_file[file] = std::move(grammar);
    }
    return available;
}

// Grammars reached through includes from the listed ones, neither listed nor excluded, sorted
// by file.
std::vector<std::string> included_files(const List& list, const Available& available) {
    std::set<std::string> seen = list.excluded, extra;
    std::vector<std::string> pending;
    for (auto& entry : list.grammars) {
        if (!available.by_file.count(entry.file)) fail("no grammar " + entry.file);
        seen.insert(entry.file);
        pending.push_back(entry.file);
    }
    while (!pending.empty()) {
        auto file = pending.back();
        pending.pop_back();
        std::set<std::string> scopes;
        collect_included_scopes(available.by_file.at(file), scopes);
        for (auto& scope : scopes) {
            auto found = available.file_by_scope.find(scope);
            if (found == available.file_by_scope.end() || !seen.insert(found->second).second) continue;
            extra.insert(found->second);
            pending.push_back(found->second);
        }
    }
    return {extra.begin(), extra.end()};
}

std::string pack(const std::vector<Listed>& order, Available& available) {
    json index = json::array();
    std::string body;
    for (auto& entry : order) {
        auto& grammar = available.by_file.at(entry.file);
        auto name = grammar.value("displayName", grammar.value("name", entry.file));
        auto scope = grammar["scopeName"].get<std::string>();
        strip_unused(grammar);
        auto text = grammar.dump();
        index.push_back({{"name", name},
                         {"scope", scope},
                         {"extensions", entry.extensions},
                         {"offset", body.size()},
                         {"size", text.size()}});
        body += text;
    }
    return index.dump() + "\n" + body;
}

std::string compress(const std::string& data) {
    uLongf size = compressBound(data.size());
    std::string packed(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
                  reinterpret_cast<const Bytef*>(data.data()), data.size(), 9) != Z_OK)
        fail("compression failed");
    packed.resize(size);
    return packed;
}

void write_source(const std::filesystem::path& path, const std::string& packed, std::size_t raw_size) {
    std::ostringstream out;
    out << "// Generated by embed_grammars from tm-grammars; do not edit.\n"
           "#include <cstddef>\n"
           "namespace textmate::embedded {\n"
           "extern const unsigned char grammar_blob[];\n"
           "extern const std::size_t grammar_blob_size;\n"
           "extern const std::size_t grammar_blob_raw_size;\n"
           "const unsigned char grammar_blob[] = {\n";
    for (std::size_t i = 0; i < packed.size(); ++i) {
        out << static_cast<unsigned>(static_cast<unsigned char>(packed[i])) << ',';
        if (i % 32 == 31) out << '\n';
    }
    out << "};\nconst std::size_t grammar_blob_size = " << packed.size()
        << ";\nconst std::size_t grammar_blob_raw_size = " << raw_size
        << ";\n}  // namespace textmate::embedded\n";
    auto temporary = path.string() + ".tmp";
    std::ofstream(temporary, std::ios::binary) << out.str();
    std::filesystem::rename(temporary, path);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) fail("usage: embed_grammars LIST GRAMMAR_DIR OUTPUT.cpp");
    auto list = read_list(argv[1]);
    auto available = read_grammars(argv[2]);
    std::vector<Listed> order;
    for (auto& file : included_files(list, available)) order.push_back({file, {}});
    order.insert(order.end(), list.grammars.begin(), list.grammars.end());
    auto blob = pack(order, available);
    write_source(argv[3], compress(blob), blob.size());
    return 0;
}
