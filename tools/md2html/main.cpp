// md2html: Markdown on standard input, the writer's HTML on standard output.
// With -0, standard input holds documents separated by NUL bytes, and each document's HTML is
// written followed by a NUL byte, so that many documents take one run.
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

#include "markdown/html.h"
#include "markdown/memory.h"
#include "markdown/parser.h"

namespace {

// Reads all of standard input in large blocks, into room for all of it when it is a file.
std::string read_stdin() {
    std::string input;
    struct stat info;
    if (fstat(STDIN_FILENO, &info) == 0 && S_ISREG(info.st_mode)) {
        input.reserve(static_cast<std::size_t>(info.st_size));
        md::prefer_huge_pages(input.data(), input.capacity());
    }
    char block[1 << 16];
    std::size_t got;
    while ((got = std::fread(block, 1, sizeof block, stdin)) > 0) input.append(block, got);
    return input;
}

bool write_stdout(std::string_view text) {
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
}

// Writes a document's HTML as its events come, so that the events and the HTML in memory stay
// a few pieces long whatever the document's size.
bool write_html(std::string_view markdown) {
    constexpr std::size_t kFlushSize = 1 << 16;
    md::HtmlWriter writer;
    std::string html;
    bool written = true;
    md::parse_in_pieces(markdown, [&](md::Events& piece) {
        writer.write(piece, html);
        piece.clear();
        if (html.size() < kFlushSize) return;
        // The writer reads the last byte written to decide on line breaks: it stays.
        written = written && write_stdout(std::string_view(html).substr(0, html.size() - 1));
        html.erase(0, html.size() - 1);
    });
    return written && write_stdout(html);
}

}  // namespace

int main(int argc, char** argv) {
    // Freed buffers stay in the process for the next ones: the parser's tables, once the events
    // are made, become the room the HTML is written into, without fresh pages from the system.
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    const std::string input = read_stdin();
    bool written = true;
    if (argc < 2 || std::string_view(argv[1]) != "-0") {
        written = write_html(input);
    } else {
        std::string_view rest = input;
        while (!rest.empty()) {
            std::size_t end = std::min(rest.find('\0'), rest.size());
            written = written && write_html(rest.substr(0, end)) &&
                      write_stdout(std::string_view("\0", 1));
            rest.remove_prefix(std::min(end + 1, rest.size()));
        }
    }
    return written && std::fflush(stdout) == 0 ? 0 : 1;
}
