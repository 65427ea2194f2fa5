// md2html: Markdown on standard input, the writer's HTML on standard output.
// With -0, standard input holds documents separated by NUL bytes, and each document's HTML is
// written followed by a NUL byte, so that many documents take one run.
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "markdown/html.h"
#include "markdown/memory.h"
#include "markdown/parser.h"

namespace {

// The size of standard input when it is a file, else 0.
std::size_t stdin_file_size() {
    struct stat info;
    return fstat(STDIN_FILENO, &info) == 0 && S_ISREG(info.st_mode) ? static_cast<std::size_t>(info.st_size) : 0;
}

// Grows the heap once, to room for the input, the parser's tables and the HTML, backed with huge
// pages where the system offers them: page faults would otherwise cost about as much as the
// parsing. Freed buffers stay in the heap for the next ones.
void prepare_heap(std::size_t input_size) {
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    const std::size_t room = std::min<std::size_t>(4 * input_size + (16 << 20), std::size_t{1} << 29);
    void* block = std::malloc(room);
    md::prefer_huge_pages(block, room);
    std::free(block);
}

// Reads all of standard input straight into the string, or nothing when reading fails.
std::optional<std::string> read_stdin(std::size_t expected) {
    std::string input(expected + (1 << 16), '\0');
    std::size_t length = 0;
    while (true) {
        if (length == input.size()) input.resize(2 * input.size());
        const ssize_t got = read(STDIN_FILENO, input.data() + length, input.size() - length);
        if (got == 0) break;
        if (got < 0 && errno != EINTR) return std::nullopt;
        length += static_cast<std::size_t>(std::max<ssize_t>(got, 0));
    }
    input.resize(length);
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
    const std::size_t input_size = stdin_file_size();
    prepare_heap(input_size);
    const std::optional<std::string> input = read_stdin(input_size);
    if (!input) {
        std::fprintf(stderr, "md2html: can't read standard input: %s\n", std::strerror(errno));
        return 1;
    }
    bool written = true;
    if (argc < 2 || std::string_view(argv[1]) != "-0") {
        written = write_html(*input);
    } else {
        std::string_view rest = *input;
        while (!rest.empty()) {
            std::size_t end = std::min(rest.find('\0'), rest.size());
            written = written && write_html(rest.substr(0, end)) &&
                      write_stdout(std::string_view("\0", 1));
            rest.remove_prefix(std::min(end + 1, rest.size()));
        }
    }
    return written && std::fflush(stdout) == 0 ? 0 : 1;
}
