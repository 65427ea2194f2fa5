// Rendering speed: a page template with a 1,000-item loop, how fast a runaway loop stops, and
// building and reading a big map.
#include <benchmark/benchmark.h>

#include "jinja/environment.h"

namespace {

const char* kPage = R"(<!doctype html>
<html lang="{{ site.lang }}">
<head><title>{{ page.title }} | {{ site.title }}</title></head>
<body>
  <h1>{{ page.title }}</h1>
  <ul class="pages">
  {% for p in pages %}
    <li class="{{ loop.cycle('odd', 'even') }}{% if loop.first %} first{% endif %}">
      <a href="{{ p.url }}">{{ p.title|title }}</a>
      {% if p.tags %}<span>{{ p.tags|join(', ') }}</span>{% endif %}
      <time>{{ p.published|default('undated') }}</time>
    </li>
  {% endfor %}
  </ul>
</body>
</html>
)";

jinja::Value page_context() {
  jinja::ValueList pages;
  for (int i = 0; i < 1000; ++i) {
    jinja::ValueMap p;
    p.set(jinja::Value("title"), jinja::Value("page number " + std::to_string(i) + " <with markup>"));
    p.set(jinja::Value("url"), jinja::Value("/blog/post-" + std::to_string(i) + "/"));
    p.set(jinja::Value("tags"), jinja::Value(jinja::ValueList{jinja::Value("linux"), jinja::Value("boats")}));
    if (i % 3) p.set(jinja::Value("published"), jinja::Value("2026-10-12"));
    pages.push_back(jinja::Value(std::move(p)));
  }
  jinja::ValueMap site;
  site.set(jinja::Value("lang"), jinja::Value("en"));
  site.set(jinja::Value("title"), jinja::Value("Site"));
  jinja::ValueMap page;
  page.set(jinja::Value("title"), jinja::Value("All pages"));
  jinja::ValueMap context;
  context.set(jinja::Value("site"), jinja::Value(std::move(site)));
  context.set(jinja::Value("page"), jinja::Value(std::move(page)));
  context.set(jinja::Value("pages"), jinja::Value(std::move(pages)));
  return jinja::Value(std::move(context));
}

void BM_PageWith1000ItemLoop(benchmark::State& state) {
  jinja::Environment env;
  env.set_trim_blocks(true);
  env.set_lstrip_blocks(true);
  env.set_keep_trailing_newline(true);
  env.set_auto_escape_callback([](std::string_view) { return jinja::AutoEscape::Html; });
  env.set_fuel(200'000'000);
  if (!env.add_template("page.html", kPage)) state.SkipWithError("template does not compile");
  jinja::Value context = page_context();
  for (auto _ : state) {
    auto out = env.render("page.html", context);
    if (!out) state.SkipWithError(out.error().describe().c_str());
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_PageWith1000ItemLoop)->Unit(benchmark::kMillisecond);

// Renders a template that must fail, and fails the benchmark when it does not.
void render_until_stopped(benchmark::State& state, const char* source, std::optional<std::uint64_t> fuel) {
  jinja::Environment env;
  env.set_fuel(fuel);
  if (!env.add_template("t.html", source)) state.SkipWithError("template does not compile");
  for (auto _ : state) {
    if (env.render("t.html", jinja::Value::none())) state.SkipWithError("the render did not stop");
  }
}

// A loop that would run for hours stops at the work limit of a site render.
void BM_RunawayLoopStops(benchmark::State& state) {
  render_until_stopped(state, "{% for a in range(100000) %}{% for b in range(100000) %}{{ b }}{% endfor %}{% endfor %}",
                       200'000'000);
}
BENCHMARK(BM_RunawayLoopStops)->Unit(benchmark::kMillisecond);

// Endless recursion stops at the nesting guard, also without a work limit.
void BM_EndlessRecursionStops(benchmark::State& state) {
  render_until_stopped(state, "{% macro f(n) %}{{ f(n + 1) }}{% endmacro %}{{ f(0) }}", std::nullopt);
}
BENCHMARK(BM_EndlessRecursionStops)->Unit(benchmark::kMillisecond);

// A map of 20,000 keys built and every key read again: linear through the key index.
void BM_BigMapBuildAndLookup(benchmark::State& state) {
  for (auto _ : state) {
    jinja::ValueMap map;
    for (int i = 0; i < 20000; ++i) map.set(jinja::Value("key" + std::to_string(i)), jinja::Value(i));
    std::int64_t sum = 0;
    for (int i = 0; i < 20000; ++i) sum += map.find(std::string_view("key" + std::to_string(i)))->as_int();
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_BigMapBuildAndLookup)->Unit(benchmark::kMillisecond);

}  // namespace
