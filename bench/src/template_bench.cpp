// What a page render costs beyond the engine: the render on its own large-stack thread with the
// render state carried there and back, against the engine's render on the calling thread.
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

#include "render.h"
#include "../../tests/src/temp_folder.h"

namespace {

namespace fs = std::filesystem;

const char* kPage = R"(<!doctype html>
<html lang="{{ site.lang }}">
<head><title>{{ page.title }} | {{ site.title }}</title></head>
<body><h1>{{ page.title }}</h1>{% if page.draft %}<p>Draft</p>{% endif %}</body>
</html>
)";

struct Project {
    Project() {
        fs::create_directories(folder.path() / "templates");
        std::ofstream(folder.path() / "templates" / "page.html") << kPage;
        loaded = qel::render::Templates::new_(qel::config::default_config(folder.path()), {}, folder.path());
        jinja::ValueMap page;
        page.set("title", "A tugboat <in> the harbour");
        page.set("draft", false);
        context = qel::render::page_context(page);
    }
    qel::test_support::TempFolder folder;
    qel::render::LoadedTemplates loaded;
    jinja::Value context;
};

void BM_RenderNamedTemplate(benchmark::State& state) {
    Project project;
    for (auto _ : state) {
        auto out = qel::render::render_named_template(project.loaded.templates, "page.html", project.context);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_RenderNamedTemplate);

void BM_EngineRenderOnTheCallingThread(benchmark::State& state) {
    Project project;
    for (auto _ : state) {
        auto out = project.loaded.templates.env->render("page.html", project.context);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_EngineRenderOnTheCallingThread);

}  // namespace
