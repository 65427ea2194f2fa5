// Highlighting speed: 1 MB of Python through the class-based HTML writer, and one hostile
// 100 KB shell line (blanks that one expression rescans from every position) that must give up
// within the per-line time of half a second.

#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "highlight/grammar.h"
#include "highlight/html.h"

namespace {

// The sample mixes a decorator, a docstring, comments, f-strings, raw and byte strings, and hex,
// octal and exponent numbers, so the timed text holds many kinds of token rather than one repeated
// pattern.
constexpr std::string_view python_sample = R"(import os
from dataclasses import dataclass, field


@dataclass
class Page:
    """A page of the site, with its title and tags."""

    path: str
    title: str = ""
    tags: list[str] = field(default_factory=list)

    def slug(self) -> str:
        # Lower case, dashes for everything else.
        return "-".join(part for part in self.title.lower().split() if part.isalnum())


def read_pages(root: str, limit: int = 100) -> list[Page]:
    pages = []
    for folder, _, files in os.walk(root):
        for name in sorted(files):
            if not name.endswith((".md", ".markdown")) or len(pages) >= limit:
                continue
            with open(os.path.join(folder, name), encoding="utf-8") as file:
                first = file.readline().strip()
            pages.append(Page(path=f"{folder}/{name}", title=first.lstrip("# "), tags=[]))
    return pages


if __name__ == "__main__":
    total = sum(len(page.title) * 2 ** 3 for page in read_pages("content")) / 1.5e3
    print(f"{total:.2f}", r"\d+", b"\x00", 0x1F, 0o17, None, True)
)";

std::string megabyte_of_python() {
    // Whole copies are appended until the text reaches 1 MiB, so it ends slightly past that size
    // and always with a newline, as the sample does.
    std::string code;
    while (code.size() < (1u << 20)) code += python_sample;
    return code;
}

void highlight_python(benchmark::State& state) {
    auto code = megabyte_of_python();
    auto& python = *textmate::builtin_grammars().find_by_name("Python");
    for (auto _ : state) {
        // The writer is made anew in each iteration, so its construction and finish() are part of
        // the measured time.
        textmate::HtmlWriter writer(python, "hl-");
        for (std::string_view rest = code; !rest.empty();) {
            // Each line keeps its newline; since the text ends with one, every line found here is
            // non-empty and the loop moves on each time.
            auto line = rest.substr(0, rest.find('\n') + 1);
            writer.write_line(line);
            rest.remove_prefix(line.size());
        }
        benchmark::DoNotOptimize(writer.finish());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * code.size()));
}
BENCHMARK(highlight_python)->Unit(benchmark::kMillisecond);

void highlight_hostile_shell_line(benchmark::State& state) {
    // Two bytes are added at a time, so 50,000 blank pairs make exactly 100,000 bytes, and with
    // the closing x and newline the line is 100,002 bytes.
    std::string line;
    while (line.size() < 100'000) line += " \t";
    line += "x\n";
    auto& shell = *textmate::builtin_grammars().find_by_name("Shell");
    for (auto _ : state) {
        textmate::HtmlWriter writer(shell, "hl-");
        writer.write_line(line);
        benchmark::DoNotOptimize(writer.finish());
    }
}
BENCHMARK(highlight_hostile_shell_line)->Unit(benchmark::kMillisecond);

}  // namespace
