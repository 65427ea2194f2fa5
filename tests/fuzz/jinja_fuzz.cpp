// libFuzzer target: any template either fails to parse or renders within its fuel, with an
// error value rather than a crash; a base template and a macro file are there to extend and
// import.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "jinja/environment.h"
#include "jinja/json.h"

namespace {

constexpr std::string_view CONTEXT =
    R"({"page": {"title": "Tugboat", "tags": ["boats", "repair"], "n": 3, "price": 2.5},)"
    R"( "items": [1, 2, 3], "text": "a <b> & 'c'", "none": null, "flag": true})";

void set_up(jinja::Environment& env) {
    env.set_trim_blocks(true);
    env.set_lstrip_blocks(true);
    env.set_fuel(200000);
    env.set_auto_escape_callback([](std::string_view name) {
        return name.ends_with(".html") ? jinja::AutoEscape::Html : jinja::AutoEscape::None;
    });
    (void)env.add_template("base.html", "<title>{% block title %}{{ page.title }}{% endblock %}</title>"
                                        "{% block content %}{% endblock %}");
    (void)env.add_template("macros.html", "{% macro tag(name, cls='t') %}<a class=\"{{ cls }}\">{{ name }}</a>"
                                          "{% endmacro %}");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const jinja::Value context = *jinja::value_from_json(CONTEXT);
    jinja::Environment env;
    set_up(env);
    std::string source(reinterpret_cast<const char*>(data), size);
    if (!env.add_template("page.html", source)) return 0;
    (void)env.render("page.html", context);
    return 0;
}
