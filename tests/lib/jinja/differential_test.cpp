// Renders a table of templates, and templates made by a generator from a fixed seed, with our
// engine and with Python's Jinja2 (one Python run for each) and compares the outputs. The
// generator makes 2,000 templates; QEL_JINJA_DIFF_TEMPLATES asks for another number and
// QEL_JINJA_DIFF_SEED for another seed.
//
// Deliberate differences from Jinja2, left out of the table:
// - printing an undefined value, iterating it or using it as an operand is an error (Jinja2's
//   default prints nothing); an attribute of an undefined value is another undefined value that
//   remembers the whole expression, so the error names `pagee.title`;
// - the empty value of an inline if without else prints as nothing and tests false, as in
//   Jinja2, but any other use of it is the error of an undefined value (Jinja2 iterates it as
//   empty and joins it as empty text);
// - unknown filters and tests are errors when the template renders, not when it compiles;
// - integers are 64-bit: arithmetic that overflows is an error instead of a big integer;
// - range() gives a list, so printing it shows the items instead of range(0, 3); likewise a
//   map's items(), keys() and values() give lists;
// - x.name on a map reads the key "name" even when Python's dict has a method of that name
//   (page.values is the page's values, not dict.values), and so do x|attr('name') and a
//   '{0.name}' field of TEXT.format();
// - safe text inside a printed list or map, or given to pprint, is written like plain text, not
//   as Markup('...');
// - the filters that give generators in Jinja2 (map, select, batch, ...) give lists, so last and
//   reverse take their results (Jinja2 fails: a generator is not reversible);
// - int of a text that reads as an infinite float gives the default (Jinja2 fails);
// - range() makes at most 1,000,000 items and "x" * n at most 10,000,000 characters or items,
//   and both spend work units, so that a typo cannot exhaust the memory; so do the output,
//   center, indent, slice, replace and unique, by the size they make or compare;
// - a namespace refuses a value that holds the namespace itself, which would recurse without end
//   when printed, and no value may nest lists, maps and namespaces more than 1,000 deep (Jinja2
//   goes on until Python's recursion limit);
// - groupby without a default fails on any item that lacks the attribute, also when there is
//   only one item (Jinja2 fails only once it compares two undefined keys);
// - sort, min, max and comparisons of lists order items of different kinds by kind (numbers,
//   then texts, then lists...) where Jinja2 fails, and unique accepts lists and maps as items;
// - truncate and indent work on any value's text (Jinja2 fails on numbers and lists);
// - striptags decodes numeric character references, &amp; &lt; &gt; &quot; &apos; &nbsp; and
//   the other cases of the first four that name characters (&AMP; &LT; &Lt; ...), those HTML5
//   reads without ';' also without it (&amp, &ampx), not every named HTML5 reference;
// - widths and precisions of TEXT % ARGS and TEXT.format() are cut to 400;
// - unused Python methods of texts, lists and maps are not there; the ones that are: upper,
//   lower, strip, lstrip, rstrip, startswith, endswith, split, replace, title, capitalize,
//   count, format, join, list.index, and a map's items, keys, values and get.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>

#include <nlohmann/json.hpp>
#include <unistd.h>

#include "../seeded_random.h"

#include "jinja/environment.h"
#include "jinja/json.h"

namespace {

// Compares our engine's output with Python's Jinja2, first for a hand-written table of cases and
// then for templates built by a seeded generator. python_outputs writes the shared templates and
// every case into one JSON file, runs the embedded Python script once over all of them, and reads
// back a map from case name to output. Failures come back as text starting with "!error".
// render_ours sets up an environment with the same settings and uses the same failure prefix, so
// the two strings compare directly. The table test requires each case to agree, including on
// whether it fails; the generated test counts disagreements and reports the first ten.
struct Case {
  const char* name;
  const char* source;
  const char* context = "{}";
  const char* ext = ".txt";  // ".html" turns on HTML escaping
  bool site = true;          // trim_blocks, lstrip_blocks and keep_trailing_newline on
  bool fails = false;        // Jinja2 fails, and so must we
};

// Templates every case can include, import or extend.
const std::map<std::string, std::string>& shared_templates() {
  // Built once, on the first call, and shared by both tests and both engines. A name's suffix
  // decides its escaping, so the ".html" templates escape and the ".txt" ones do not. Some
  // templates read names their callers must supply: nav.txt reads page.title and item (item falls
  // back to '-'), context_macros.txt reads v, and keeps_super.html sets ns.title, so the including
  // case must define a namespace ns.
  static const std::map<std::string, std::string> templates = {
      {"base.html",
       "<title>{% block title %}Base{% endblock %}</title>\n"
       "{% block body %}body {{ who }}{% endblock %}\n"
       "{% block footer %}foot{% endblock %}\n"},
      {"middle.html",
       "{% extends 'base.html' %}\n{% block title %}Middle {{ super() }}{% endblock %}\n"
       "{% block footer %}{{ super() }} + middle{% endblock %}\n"},
      {"macros.txt",
       "{% macro greet(name, greeting='Hello') -%}\n{{ greeting }}, {{ name }}!\n{%- endmacro %}\n"
       "{% macro wrap(tag) %}<{{ tag }}>{{ caller() }}</{{ tag }}>{% endmacro %}\n"
       "{% macro listing(items) %}{% for i in items %}[{{ caller(i) }}]{% endfor %}{% endmacro %}\n"
       "{% macro anything() %}{{ varargs|join(',') }}|{{ kwargs|dictsort|join(',') }}{% endmacro %}\n"
       "{% set exported = 42 %}{% set _private = 1 %}"},
      {"nav.txt", "nav:{{ page.title }}:{{ item | default('-') }}"},
      {"nav2.txt", "{% set local = 'x' %}inner {{ local }}"},
      {"keeps_super.html", "{% extends 'base.html' %}{% block title %}{% set ns.title = super %}Kept{% endblock %}"},
      {"loop_base.txt", "{% for letter in ['a', 'b'] %}{% block item scoped %}{{ letter }}{% endblock %}{% endfor %}"},
      // The examples of Jinja2's documentation: a scoped block in a loop, macros to import.
      {"seq_base.html", "<ul>\n{% for item in seq %}\n    <li>{% block loop_item scoped %}{{ item }}{% endblock %}</li>\n"
                        "{% endfor %}\n</ul>\n"},
      {"forms.html",
       "{% macro input(name, value='', type='text') -%}\n"
       "    <input type=\"{{ type }}\" value=\"{{ value|e }}\" name=\"{{ name }}\">\n"
       "{%- endmacro %}\n\n"
       "{%- macro textarea(name, value='', rows=10, cols=40) -%}\n"
       "    <textarea name=\"{{ name }}\" rows=\"{{ rows }}\" cols=\"{{ cols\n"
       "        }}\">{{ value|e }}</textarea>\n"
       "{%- endmacro %}\n"},
      {"block_macros.txt", "{% macro m(x) %}<{% block b %}in block{% endblock %}|{{ x }}>{% endmacro %}"},
      {"context_macros.txt", "{% macro f() %}{{ v }}{% endmacro %}{% set w = v %}"},
  };
  // A reference to the static map is returned, so python_outputs and render_ours see the same
  // templates. std::map gives them in name order to both.
  return templates;
}

// Each Case is an aggregate whose trailing fields have defaults: context "{}", ext ".txt", site
// on, and fails false. Entries override these by position. For example, {"no_site_settings",
// source, "{}", ".txt", false} turns off trim_blocks, lstrip_blocks and keep_trailing_newline for
// that case only.
const std::vector<Case>& cases() {
  // Case names must be unique, because Python's outputs are keyed by name. Two cases sharing a
  // name would both be compared with whichever output the runner stored last. A case marked fails
  // must fail in Jinja2 and in our engine, and the error texts are never compared.
  static const std::vector<Case> table = {
      // ---- delimiters and whitespace control ----
      {"data_only", "plain text\nwith lines\n"},
      {"comment", "a{# comment #}b\n{# whole line #}\nc"},
      {"trim_lstrip", "<ul>\n  {% for x in [1, 2] %}\n  <li>{{ x }}</li>\n  {% endfor %}\n</ul>\n"},
      {"minus_control", "a  {{- ' b ' -}}  c\n  {%- if true -%}  d  {%- endif %}\ne"},
      {"plus_control", "  {%+ if true %}x{% endif +%}\ny\n"},
      {"no_site_settings", "<ul>\n  {% for x in [1, 2] %}\n  <li>{{ x }}</li>\n  {% endfor %}\n</ul>\n", "{}", ".txt", false},
      {"trailing_newline_dropped", "line\n", "{}", ".txt", false},
      {"trailing_newline_kept", "line\n\n"},
      {"crlf", "a\r\n{% if true %}\r\nb\r\n{% endif %}\r\nc\r\n"},
      {"raw", "{% raw %}{{ not }} {% evaluated %}{% endraw %} {{ 1 }}"},
      {"raw_whitespace", "x\n  {% raw -%}\n  kept {{ y }}\n  {%- endraw %}\nz"},
      {"comment_lstrip", "a\n  {# c #}\nb"},
      // ---- literals and operators ----
      {"strings", "{{ 'single' }} {{ \"double\" }} {{ 'esc\\t\\'q\\' \\u00e9 \\x41' }} {{ 'a' 'b' }}"},
      {"numbers", "{{ 42 }} {{ -7 }} {{ 1_000 }} {{ 0x1f }} {{ 0b101 }} {{ 0o17 }} {{ 1.5 }} {{ 1e3 }} {{ 2.5e-7 }} {{ 1e22 }}"},
      {"float_repr", "{{ 0.1 + 0.2 }} {{ 1 / 3 }} {{ 10 / 2 }} {{ 3.0 }} {{ 100000000000000000.0 }} {{ 0.0001 }} {{ 0.00001 }}"},
      {"constants", "{{ true }} {{ false }} {{ none }} {{ True }} {{ False }} {{ None }}"},
      {"collections", "{{ [1, 'a', none, true] }} {{ (1,) }} {{ (1, 2) }} {{ () }} {{ {'a': 1, 'b': [2, 3]} }} {{ {} }}"},
      {"string_repr", "{{ [\"it's\", 'say \"hi\"', 'both \\' \"', 'nl\\n'] }}"},
      {"arithmetic", "{{ 7 + 3 }} {{ 7 - 10 }} {{ 7 * 3 }} {{ 7 / 2 }} {{ 7 // 2 }} {{ -7 // 2 }} {{ 7 % 3 }} {{ -7 % 3 }} {{ 2 ** 10 }} {{ 2 ** -1 }} {{ 7.5 // 2 }} {{ -7.5 % 2 }}"},
      {"precedence", "{{ 1 + 2 * 3 }} {{ (1 + 2) * 3 }} {{ 2 ** 3 ** 2 }} {{ -2 ** 2 }} {{ not true or true }} {{ 1 ~ 2 * 3 }} {{ (1 ~ 2)|int + 3 }}"},
      {"concat", "{{ 'a' ~ 1 ~ none ~ true ~ [1] }} {{ 'x' + 'y' }} {{ [1] + [2, 3] }} {{ 'ab' * 3 }} {{ [0] * 2 }}"},
      {"comparisons", "{{ 1 == 1.0 }} {{ 1 != 2 }} {{ 'a' < 'b' }} {{ 2 >= 2 }} {{ 1 < 2 < 3 }} {{ 3 > 2 > 2 }} {{ [1, 2] < [1, 3] }} {{ true == 1 }}"},
      {"in_operator", "{{ 'b' in 'abc' }} {{ 2 in [1, 2] }} {{ 'k' in {'k': 1} }} {{ 3 not in [1] }} {{ not 'z' in 'abc' }}"},
      {"logic", "{{ 0 or 'x' }} {{ 1 and 'y' }} {{ '' and 'z' }} {{ none or [] }} {{ not none }} {{ [] or {} or 0 }}"},
      {"conditional_expr", "{{ 'yes' if 1 else 'no' }} {{ 'yes' if 0 else 'no' }} {{ 'a' if false else 'b' if true else 'c' }}"},
      {"conditional_no_else", "[{{ ('x' if false) is defined }}]"},
      {"attribute_and_item", "{{ user.name }} {{ user['name'] }} {{ user.tags[1] }} {{ user.tags.0 }} {{ user.tags[-1] }} {{ user['tags'][0] }}",
       R"({"user": {"name": "Ann", "tags": ["x", "y", "z"]}})"},
      {"slices", "{{ items[1:] }} {{ items[:2] }} {{ items[::2] }} {{ items[::-1] }} {{ items[-2:] }} {{ 'héllo'[1:3] }} {{ 'abc'[::-1] }} {{ items[5:] }}",
       R"({"items": [1, 2, 3, 4]})"},
      {"string_index", "{{ 'héllo'[1] }} {{ 'abc'[-1] }}"},
      {"index_after_dot", "{{ x.0.1 }} {{ x.1.0 }}", R"({"x": [[1, 2], [3]]})"},
      {"methods", "{{ 'Hello World'.upper() }} {{ 'Hi'.lower() }} {{ '  x  '.strip() }} {{ 'a,b'.split(',') }} {{ 'a b  c'.split() }} "
                  "{{ 'abc'.startswith('ab') }} {{ 'abc'.endswith('x') }} {{ 'aaa'.replace('a', 'b') }} {{ 'xx'.lstrip('x') }}|"
                  "{{ d.items()|list }} {{ d.keys()|list }} {{ d.values()|list }} {{ d.get('a') }} {{ d.get('z', 9) }} {{ d.get('z') }}",
       R"({"d": {"a": 1, "b": 2}})"},
      {"call_keywords", "{{ dict(a=1, b='two') }} {{ dict(class='c') }}"},
      // ---- statements ----
      {"if_elif_else", "{% for n in [1, 2, 3] %}{% if n == 1 %}one{% elif n == 2 %}two{% else %}many{% endif %} {% endfor %}"},
      {"if_undefined_is_false", "{% if page.subtitle %}has{% else %}none{% endif %} {% if missing %}x{% endif %}",
       R"({"page": {"title": "T"}})"},
      {"for_loop_object",
       "{% for x in 'abc' %}{{ loop.index }}{{ loop.index0 }}{{ loop.revindex }}{{ loop.revindex0 }}"
       "{{ loop.first }}{{ loop.last }}{{ loop.length }}{{ loop.cycle('o', 'e') }};{% endfor %}"},
      {"for_filter_and_loop_counts", "{% for x in range(10) if x is odd %}{{ loop.index }}/{{ loop.length }}:{{ x }} {% endfor %}"},
      {"for_else", "{% for x in [] %}x{% else %}empty{% endfor %} {% for x in [1] if x > 5 %}x{% else %}filtered{% endfor %}"},
      {"for_unpacking", "{% for k, v in d.items() %}{{ k }}={{ v }};{% endfor %} {% for a, b in [[1, 2], (3, 4)] %}{{ a + b }}{% endfor %}",
       R"({"d": {"x": 1, "y": 2}})"},
      {"for_over_map_and_string", "{% for k in d %}{{ k }}{% endfor %} {% for c in 'hé' %}[{{ c }}]{% endfor %}", R"({"d": {"b": 1, "a": 2}})"},
      {"for_nested_loop", "{% for a in [1, 2] %}{% for b in 'xy' %}{{ loop.index }}{{ a }}{{ b }} {% endfor %}{{ loop.index }}|{% endfor %}"},
      {"for_previtem", "{% for x in [1, 2, 3] %}{% if loop.previtem is defined %}{{ loop.previtem }}<{% endif %}{{ x }}{% if loop.nextitem is defined %}<{{ loop.nextitem }}{% endif %} {% endfor %}"},
      {"for_pass_scope", "{% set x = 0 %}{% for i in [1, 2] %}[{{ x }}]{% set x = i %}{% endfor %}{{ x }}"},
      {"macro_sees_later_set", "{% macro m() %}{{ x }}{% endmacro %}{% set x = 1 %}{{ m() }}"},
      {"block_sees_top_level_set", "{% set x = 'top' %}{% block b %}{{ x }}{% endblock %}"},
      {"include_sees_loop_and_set", "{% set item = 'i' %}{% include 'nav.txt' %}", R"({"page": {"title": "t"}})"},
      {"with_shadowing", "{% set a = 1 %}{% with a = a + 1 %}{{ a }}{% set a = 10 %}{{ a }}{% endwith %}{{ a }}"},
      {"nested_loop_outer_var", "{% for a in [1, 2] %}{% set outer = loop %}{% for b in [1] %}{{ outer.index }}{{ loop.index }} {% endfor %}{% endfor %}"},
      {"for_recursive_toc",
       "<ul>\n{% for e in toc recursive %}\n  <li>{{ loop.depth }}{{ loop.depth0 }} {{ e.title }}\n  {% if e.children %}<ul>{{ loop(e.children) }}</ul>{% endif %}</li>\n{% endfor %}\n</ul>\n",
       R"({"toc": [{"title": "A", "children": [{"title": "A1", "children": []}, {"title": "A2", "children": [{"title": "A2a", "children": []}]}]}, {"title": "B", "children": []}]})"},
      {"for_recursive_with_filter", "{% for x in items if x.show recursive %}{{ x.n }}[{{ loop(x.kids) }}]{% endfor %}",
       R"({"items": [{"n": 1, "show": true, "kids": [{"n": 2, "show": false, "kids": []}, {"n": 3, "show": true, "kids": []}]}]})"},
      {"for_loop_changed", "{% for x in [1, 1, 2, 2, 1] %}{% if loop.changed(x) %}[{{ x }}]{% endif %}{% endfor %}"},
      {"percent_format", "{{ '%s-%d' % ('a', 3) }} {{ '%05.2f|%-4s|%4s|%x|%X|%o|%%' % (3.14159, 'ab', 'cd', 255, 255, 8) }} {{ '%(b)s %(a)d' % {'a': 1, 'b': 'x'} }} "
                         "{{ '%s' % [1, 2] }} {{ '%r %c %c' % ('q', 65, 'z') }} {{ '%.3s' % 'abcdef' }} {{ '%e %g %G' % (12345.678, 0.0001, 1e20) }} {{ '%d' % 3.9 }} {{ '%+d % d' % (5, 5) }}"},
      {"percent_c_width", "[{{ '%2c' % 'x' }}] [{{ '%-3c' % 65 }}] [{{ '%5c|%-5c|%05c|%.0c' % ('é', 233, 120, 'y') }}]"},
      {"percent_a_escapes_beyond_ascii", "{{ '%a' % 'é' }} {{ '%a' % ['é\\u2028😀'] }} [{{ '%7a' % 'é' }}] {{ '%a'|safe % 'é<' }}"},
      {"format_filter", "{{ '%s and %s'|format('a', 'b') }} {{ '%(x)s!'|format(x='y') }} {{ '%.1f'|format(2.25) }}"},
      {"for_scope", "{% set x = 'outer' %}{% for i in [1] %}{% set x = 'inner' %}{{ x }}{% endfor %} {{ x }}"},
      {"set_forms", "{% set a = 1 %}{% set b, c = 2, 3 %}{% set d = [a, b, c] %}{{ a }}{{ b }}{{ c }}{{ d }} {% set t = 1, 2 %}{{ t }}"},
      {"set_block", "{% set text %}Hello {{ 'World' }}{% endset %}[{{ text }}] {% set up | upper %}shout{% endset %}{{ up }}"},
      {"namespace", "{% set ns = namespace(count=0, found=false) %}{% for x in [1, 5, 7] %}{% if x > 4 %}{% set ns.count = ns.count + 1 %}{% set ns.found = true %}{% endif %}{% endfor %}{{ ns.count }} {{ ns.found }}"},
      {"macro_defaults_keywords",
       "{% macro m(a, b=2, c='x') %}{{ a }}-{{ b }}-{{ c }}{% endmacro %}{{ m(1) }} {{ m(1, 3) }} {{ m(1, c='z') }} {{ m(a=5, b=6) }}"},
      {"macro_caller", "{% macro box(title) %}<{{ title }}:{{ caller() }}>{% endmacro %}{% call box('t') %}inside {{ 1 + 1 }}{% endcall %}"},
      {"macro_caller_args", "{% macro each(xs) %}{% for x in xs %}{{ caller(x, loop.index) }}{% endfor %}{% endmacro %}{% call(item, i) each(['a', 'b']) %}{{ i }}{{ item }} {% endcall %}"},
      {"macro_varargs_kwargs", "{% macro f() %}{{ varargs }}{{ kwargs }}{% endmacro %}{{ f(1, 2, x=3) }}"},
      {"macro_keyword_for_a_positional_parameter_goes_to_kwargs",
       "{% macro m(a) %}{{ kwargs }}{% endmacro %}{{ m(1, a=2) }} "
       "{% macro n(a, b=3) %}{{ a }}{{ b }}{{ kwargs }}{{ varargs }}{% endmacro %}{{ n(1, 2, 5, a=2, b=4) }} {{ n(1, b=4, a=2) }}"},
      {"macro_keyword_for_a_positional_parameter_without_kwargs", "{% macro m(a) %}{{ a }}{% endmacro %}{{ m(1, a=2) }}", "{}", ".txt", true, true},
      {"call_spreads", "{% macro inner(a, b=2, c=3) %}{{ a }}{{ b }}{{ c }}{% endmacro %}{% macro outer() %}{{ inner(*varargs, **kwargs) }}{% endmacro %}"
                       "{{ outer(1, c=9) }} {{ inner(*[4, 5]) }} {{ inner(**{'a': 7}) }} {{ inner(1, *[2], c=8) }} {{ 'a-b'|replace(*['-', '+']) }} {{ dict(z=2, **{'k': 1}) }} "
                       "{% for x in range(4) %}{{ loop.cycle(*['a', 'b']) }}{% endfor %}"},
      {"macro_recursion", "{% macro count(n) %}{{ n }}{% if n > 0 %}{{ count(n - 1) }}{% endif %}{% endmacro %}{{ count(5) }}"},
      {"macro_sees_globals", "{% set g = 'G' %}{% macro show() %}{{ g }}{{ who }}{% endmacro %}{{ show() }}", R"({"who": "W"})"},
      {"import_as", "{% import 'macros.txt' as m %}{{ m.greet('Ann') }} {{ m.greet('Bo', greeting='Hi') }} {{ m.exported }} {{ m._private is defined }}"},
      {"from_import", "{% from 'macros.txt' import greet, wrap as w, anything %}{{ greet('X') }} {% call w('b') %}bold{% endcall %} {{ anything(1, 2, k='v') }}"},
      {"from_import_caller_args", "{% from 'macros.txt' import listing %}{% call(x) listing([1, 2]) %}{{ x * 10 }}{% endcall %}"},
      {"include", "{% include 'nav.txt' %}|{% for item in ['a'] %}{% include 'nav.txt' %}{% endfor %}", R"({"page": {"title": "P"}})"},
      {"include_expression", "{% set name = 'nav' ~ '2.txt' %}{% include name %} {{ local is defined }}"},
      {"include_list_and_missing", "{% include ['missing.txt', 'nav2.txt'] %} [{% include 'missing.txt' ignore missing %}]"},
      {"include_without_context", "{% set local = 'outer' %}{% include 'nav2.txt' without context %} {{ local }}"},
      {"extends_blocks", "{% extends 'base.html' %}{% block title %}Child{% endblock %}{% block body %}[{{ super() }}]{% endblock %}", R"({"who": "me"})", ".html"},
      {"extends_chain", "{% extends 'middle.html' %}{% block title %}Leaf / {{ super() }}{% endblock %}ignored text", R"({"who": "x"})", ".html"},
      {"extends_set_outside_blocks", "{% extends 'base.html' %}{% set who = 'set in child' %}{% block body %}{{ who }}{% endblock %}", "{}", ".html"},
      {"self_blocks", "{% extends 'middle.html' %}{% block body %}[{{ self.title() }}|{{ self.footer() }}]{% endblock %} {{ self }}",
       R"({"who": "x"})", ".html"},
      {"self_in_plain_template", "{% block a %}A{% endblock %}{% for i in [1, 2] %}{{ self.a() }}{% endfor %}{{ self.b is defined }}"},
      {"super_kept_after_include", "{% set ns = namespace() %}{% include 'keeps_super.html' %}[{{ ns.title() }}]", R"({"who": "x"})", ".html"},
      {"block_scoped", "{% for i in [1, 2] %}{% block item scoped %}<{{ i }}>{% endblock %}{% endfor %}"},
      {"filter_block", "{% filter upper %}shout {{ 'this' }}{% endfilter %} {% filter replace('a', 'o') | title %}banana bread{% endfilter %}"},
      {"with_block", "{% with a = 1, b = 'two' %}{{ a }}{{ b }}{% endwith %}{{ a is defined }}"},
      {"autoescape_html", "{{ '<a href=\"x\">&\\'</a>' }} {{ '<b>'|safe }} {{ '<i>'|e }} {{ ['<'] }} {{ lt ~ b|safe }} {{ lt ~ b }}", R"({"lt": "<", "b": "<b>"})", ".html"},
      {"autoescape_tag", "{% autoescape true %}{{ '<x>' }}{% endautoescape %} {{ '<y>' }}"},
      {"autoescape_macro_and_join", "{% macro m() %}<p>{{ '<' }}</p>{% endmacro %}{{ m() }} {{ ['<a>', '<b>'|safe]|join('&') }}", "{}", ".html"},
      // ---- functions ----
      {"range", "{% for i in range(3) %}{{ i }}{% endfor %} {{ range(2, 10, 3)|list }} {{ range(5, 0, -2)|list }} {{ range(0)|list }}"},
      {"dict_function", "{{ dict(b=2, a=1) }} {{ dict({'x': 1}, y=2) }} {{ dict([('a', 1), ['b', 2], 'cd']) }} {{ dict({'x': 1}.items(), z=3) }} {% set ns = namespace([('k', 5)]) %}{{ ns.k }}"},
      {"joiner_cycler", "{% set pipe = joiner(' | ') %}{% for x in [1, 2, 3] %}{{ pipe() }}{{ x }}{% endfor %} {% set j = joiner() %}{{ j() }}{{ j() }}{{ j() }} "
                        "{% set c = cycler('odd', 'even') %}{% for x in range(3) %}{{ c.next() }}{% endfor %} {{ c.current }} {{ c.reset() }} {{ c.current }}"},
      {"joiner_html", "{% set j = joiner('<br>'|safe) %}{% for x in '<a' %}{{ j() }}{{ x }}{% endfor %} {% set k = joiner('&') %}{{ k() }}{{ k() }}", "{}", ".html"},
      // ---- filters ----
      {"length", "{{ 'héllo'|length }} {{ [1, 2]|length }} {{ {'a': 1}|count }}"},
      {"default", "{{ missing|default('dflt') }} {{ ''|default('empty') }} {{ ''|default('empty', true) }} {{ none|d('n', boolean=true) }} {{ 0|default(5) }} {{ missing|default }}|"},
      {"safe_escape", "{{ '<b>'|safe }} {{ '<&>\"\\''|escape }} {{ '<i>'|e|e }} {{ 5|e }}"},
      {"sort", "{{ [3, 1, 2]|sort }} {{ ['b', 'A', 'c']|sort }} {{ ['b', 'A', 'c']|sort(case_sensitive=true) }} {{ [3, 1]|sort(reverse=true) }} "
               "{{ users|sort(attribute='age')|map(attribute='name')|join(',') }} {{ users|sort(attribute='age,name')|map(attribute='name')|join(',') }}",
       R"({"users": [{"name": "b", "age": 30}, {"name": "a", "age": 20}, {"name": "c", "age": 20}]})"},
      {"join", "{{ [1, 2, 3]|join }} {{ [1, 2, 3]|join(', ') }} {{ users|join('/', attribute='name') }}", R"({"users": [{"name": "a"}, {"name": "b"}]})"},
      {"case_filters", "{{ 'hello WORLD'|upper }} {{ 'Hello'|lower }} {{ 'hello big-world (x) [y]'|title }} {{ 'hELLO wORLD'|capitalize }} {{ 'éa'|upper }} {{ \"it's a dog's life\"|title }}"},
      {"trim", "[{{ '  x  '|trim }}] [{{ '--x--'|trim('-') }}] [{{ '\\t\\n y \\n'|trim }}]"},
      {"replace", "{{ 'aaa'|replace('a', 'b') }} {{ 'aaa'|replace('a', 'b', 2) }} {{ 'abc'|replace('', '-') }} {{ 'x'|replace('y', 'z') }}"},
      {"striptags", "{{ '<p>Hello  <b>World</b></p>\\n<!-- c -->&amp; &lt;tag&gt; &#65;'|striptags }}"},
      {"truncate",
       "{{ 'Hello world this is long'|truncate(9) }}|{{ 'Hello world this is long'|truncate(9, true) }}|{{ 'short'|truncate(9) }}|"
       "{{ 'Hello world this is long'|truncate(12, false, '..', 0) }}|{{ 'abcdefghijklmn'|truncate(10) }}|{{ 'abcdefghijklmnop'|truncate(10) }}"},
      {"wordcount", "{{ 'Hello, world! It\\'s me_too 42'|wordcount }} {{ ''|wordcount }}"},
      {"urlencode", "{{ 'a b/c?d=é&'|urlencode }} {{ {'q': 'a b', 'n': 1}|urlencode }} {{ [('k', 'v&')]|urlencode }}"},
      {"first_last", "{{ [1, 2, 3]|first }} {{ [1, 2, 3]|last }} {{ 'abc'|first }} {{ 'abc'|last }}"},
      {"list_reverse", "{{ 'abc'|list }} {{ {'a': 1}|list }} {{ [1, 2, 3]|reverse|list }} {{ 'abc'|reverse }}"},
      {"map", "{{ ['a', 'b']|map('upper')|join }} {{ users|map(attribute='name')|list }} {{ users|map(attribute='x', default='?')|list }} {{ [1.4, 2.6]|map('round')|list }} {{ ['a-b']|map('replace', '-', '+')|list }}",
       R"({"users": [{"name": "a"}, {"name": "b"}]})"},
      {"select_reject", "{{ range(8)|select('odd')|list }} {{ range(8)|reject('odd')|list }} {{ [0, 1, '', 'x', none]|select|list }} {{ range(10)|select('divisibleby', 3)|list }} {{ [1, 5, 9]|select('gt', 4)|list }}"},
      {"selectattr_rejectattr",
       "{{ users|selectattr('active')|map(attribute='name')|list }} {{ users|rejectattr('active')|map(attribute='name')|list }} "
       "{{ users|selectattr('age', 'gt', 25)|map(attribute='name')|list }} {{ users|selectattr('name', 'equalto', 'b')|list|length }} {{ users|selectattr('nick', 'defined')|list|length }}",
       R"({"users": [{"name": "a", "active": true, "age": 30}, {"name": "b", "active": false, "age": 20}, {"name": "c", "active": true, "age": 40, "nick": "cc"}]})"},
      {"unique", "{{ [1, 2, 1, 3]|unique|list }} {{ ['a', 'A', 'b']|unique|list }} {{ ['a', 'A']|unique(case_sensitive=true)|list }} {{ users|unique(attribute='g')|map(attribute='n')|list }}",
       R"({"users": [{"n": 1, "g": "x"}, {"n": 2, "g": "y"}, {"n": 3, "g": "x"}]})"},
      {"min_max_sum", "{{ [3, 1, 2]|min }} {{ [3, 1, 2]|max }} {{ ['b', 'A']|min }} {{ ['b', 'A']|max(case_sensitive=true) }} {{ [1, 2, 3]|sum }} {{ [0.5, 1]|sum }} {{ items|sum(attribute='p') }} {{ [1]|sum(start=10) }} {{ items|max(attribute='p') }}",
       R"({"items": [{"p": 2}, {"p": 5}]})"},
      {"round", "{{ 2.5|round }} {{ 3.5|round }} {{ 2.675|round(2) }} {{ 1.234|round(1, 'ceil') }} {{ 1.99|round(1, 'floor') }} {{ 42|round }} {{ -1.5|round }} {{ 1234.5|round(-2) }}"},
      {"int_float", "{{ '42'|int }} {{ ' 7 '|int }} {{ '3.9'|int }} {{ 'x'|int }} {{ 'x'|int(5) }} {{ 4.7|int }} {{ '0x1A'|int(0, 16) }} {{ '1_000'|int }} {{ true|int }} {{ '2.5'|float }} {{ 'x'|float }} {{ 3|float }} {{ none|int }} {{ '1e3'|float }}"},
      {"string_abs", "{{ 12|string ~ 'x' }} {{ [1]|string }} {{ -3|abs }} {{ -2.5|abs }} {{ (-3)|abs }}"},
      {"items_dictsort", "{{ d|items|list }} {% for k, v in d|dictsort %}{{ k }}{{ v }}{% endfor %} {{ d|dictsort(by='value') }} {{ d|dictsort(reverse=true) }} {{ {'b': 1, 'A': 2}|dictsort }} {{ {'b': 1, 'A': 2}|dictsort(true) }}",
       R"({"d": {"b": 1, "a": 3, "c": 2}})"},
      {"batch", "{{ range(7)|batch(3)|list }} {{ range(7)|batch(3, 'x')|list }} {% for row in 'abcd'|batch(2) %}{{ row|join }};{% endfor %}"},
      {"slice_filter", "{{ range(7)|slice(3)|list }} {{ range(7)|slice(3, 'x')|list }} {{ range(2)|slice(4)|list }}"},
      {"groupby",
       "{% for g in users|groupby('city') %}{{ g.grouper }}:{{ g.list|map(attribute='n')|join(',') }};{% endfor %} "
       "{% for city, members in users|groupby('city') %}{{ city }}={{ members|length }} {% endfor %}"
       "{% for g in users|groupby('city', case_sensitive=true) %}{{ g.grouper }} {% endfor %}",
       R"({"users": [{"n": 1, "city": "b"}, {"n": 2, "city": "a"}, {"n": 3, "city": "B"}, {"n": 4, "city": "a"}]})"},
      {"indent", "[{{ 'a\\nb\\n\\nc'|indent }}] [{{ 'a\\nb'|indent(2, true) }}] [{{ 'a\\n\\nb'|indent(2, blank=true) }}] [{{ 'x\\ny'|indent('> ') }}]"},
      {"center", "[{{ 'ab'|center(7) }}] [{{ 'abc'|center(8) }}] [{{ 'long text'|center(3) }}] [{{ 'x'|center }}]"},
      {"xmlattr", "<p{{ {'class': 'x<', 'id': none, 'n': 3, 'd': 'a&b', 'm': missing}|xmlattr }}> [{{ {}|xmlattr }}] [{{ {'a': 1}|xmlattr(false) }}] [{{ {'s': '<b>'|safe}|xmlattr }}]", "{}", ".html"},
      {"xmlattr_text", "<p{{ {'class': 'x<'}|xmlattr }}>"},
      {"filesizeformat", "{{ 1|filesizeformat }} {{ 999|filesizeformat }} {{ 1000|filesizeformat }} {{ 1500000|filesizeformat }} {{ 1500000|filesizeformat(true) }} {{ '2048'|filesizeformat(binary=true) }} {{ 1e30|filesizeformat }} {{ 0.5|filesizeformat }} {{ 999999|filesizeformat }} {{ -0.5|filesizeformat }} {{ -1e30|filesizeformat }}"},
      {"forceescape_attr", "{{ '<b>'|safe|forceescape }} {{ '&'|forceescape }} {% set ns = namespace(a=1) %}{{ ns|attr('a') }} {{ ns|attr('b') is defined }}", "{}", ".html"},
      {"tojson", "{{ {'b': [1, 2.5, none, true], 'a': '<é&\\'>'}|tojson }} {{ 'x'|tojson }} {{ [1, {'k': 'v'}]|tojson(2) }} {{ []|tojson }}"},
      // ---- tests ----
      {"tests_defined_none", "{{ x is defined }} {{ missing is defined }} {{ missing is undefined }} {{ none is none }} {{ 0 is none }} {{ x is not none }}",
       R"({"x": 1})"},
      {"tests_types", "{{ 1 is number }} {{ 1.5 is number }} {{ 'a' is number }} {{ 'a' is string }} {{ {} is mapping }} {{ [] is mapping }} "
                      "{{ [] is sequence }} {{ 'a' is sequence }} {{ 1 is sequence }} {{ {} is iterable }} {{ 5 is iterable }} {{ true is boolean }} {{ 1 is integer }} {{ 1.0 is float }}"},
      {"tests_numbers", "{{ 4 is even }} {{ 3 is odd }} {{ 9 is divisibleby 3 }} {{ 10 is divisibleby(3) }} {{ -3 is odd }} {{ 2.5 is divisibleby 2 }} {{ 4.0 is divisibleby 2 }}"},
      {"tests_comparisons", "{{ 1 is eq 1 }} {{ 1 is ne 2 }} {{ 1 is lt 2 }} {{ 3 is gt 2 }} {{ 2 is le 2 }} {{ 2 is ge 3 }} {{ 1 is equalto 1 }} {{ 2 is in [1, 2] }} {{ 'x' is in 'abc' }}"},
      {"tests_identity", "{{ true is true }} {{ 1 is true }} {{ false is false }} {{ none is sameas none }} {{ x is sameas x }} {{ 0 is false }}", R"({"x": [1]})"},
      {"tests_strings", "{{ 'abc' is lower }} {{ 'ABC' is upper }} {{ 'aB' is lower }} {{ '<x>'|e is escaped }} {{ 'x' is escaped }} {{ range is callable }}"},
      {"test_in_condition", "{% if x is not defined or x is none %}no{% else %}yes{% endif %} {{ 'a' if y is string }}", R"({"y": "s"})"},
      // ---- more edge cases ----
      {"ws_combinations", "a\n  {%- if true %}\n    b\n  {% endif -%}\n  c\n{{- ' d' }}\n{#- c -#}\n  e {# x #}\nf\n"},
      {"ws_lstrip_only_at_line_start", "x {% if true %}y{% endif %}\n  \t{% if true %}z{% endif %}\n"},
      {"ws_comment_trim", "a\n{# comment #}\nb\n  {#- c #}\nd"},
      {"ws_variable_not_trimmed", "{{ 1 }}\n{{ 2 }}\n"},
      {"ws_raw_lstrip", "a\n  {% raw %}\n  {{ x }}\n  {% endraw %}\nb\n"},
      {"ws_defaults_minus", "a  {%- if true -%}  b  {%- endif -%}  c", "{}", ".txt", false},
      {"content_before_extends", "before\n{% extends 'base.html' %}{% block body %}B{% endblock %}", "{}", ".html"},
      {"import_with_context", "{% set who = 'ctx' %}{% import 'macros.txt' as m with context %}{{ m.greet(who) }}"},
      {"import_with_context_keeps_the_context_of_the_import",
       "{% import 'context_macros.txt' as m with context %}{% set v = 2 %}{{ m.f() }}{{ m.w }} "
       "{% from 'context_macros.txt' import f with context %}{% set v = 3 %}{{ f() }} "
       "{% for v in [5] %}{% import 'context_macros.txt' as n with context %}{% set v = 6 %}{{ n.f() }}{% endfor %}",
       R"({"v": 1})"},
      {"caller_in_imported_macro", "{% import 'macros.txt' as m %}{% call m.wrap('i') %}x{% endcall %}"},
      {"loop_cycle_and_else_scope", "{% for x in [1, 2, 3] %}{{ loop.cycle('a', 'b') }}{% endfor %}{% for y in [] %}{% else %}{{ y is defined }}{% endfor %}"},
      {"nested_defaults", "{{ a.b|default('x') }} {{ (a.c or 'y')|upper }} {{ a.d is undefined }}", R"({"a": {"b": ""}})"},
      {"default_false_values", "{{ false|default('f') }} {{ false|default('f', true) }} {{ 0|d('z', true) }} {{ []|default('e', true) }}"},
      {"truncate_more", "{{ 'The quick brown fox jumps'|truncate(15) }}|{{ 'The quick brown fox jumps'|truncate(15, true, '…') }}|{{ 'ééééééééééééééééééé'|truncate(10) }}"},
      {"wordcount_unicode", "{{ 'héllo wörld — naïve café'|wordcount }} {{ 'one-two three_four'|wordcount }} {{ 'e\\u0301t x\\u00b2 \\u2167'|wordcount }}"},
      {"center_unicode", "[{{ 'é'|center(4) }}] [{{ 'ab'|center(5) }}] [{{ 'abc'|center(6) }}]"},
      {"indent_markup", "{{ '<p>\\n<b>'|safe|indent(2) }} {{ 'a\\r\\nb'|indent(1) }}", "{}", ".html"},
      {"tojson_more", "{{ '😀 é \\u2028'|tojson }} {{ {'a': {'c': 1, 'b': 2}}|tojson }} {{ [1.0, -0.5, 1e20]|tojson }} {{ {'a': [1, 2]}|tojson(indent=2) }}"},
      {"sort_more", "{{ ['b', 'a', 'B', 'A']|sort }} {{ [2, 1.5, true]|sort }} {{ [[2, 'a'], [1, 'b']]|sort }} {{ ['x10', 'x9']|sort(reverse=true) }}"},
      {"groupby_default", "{% for g in items|groupby('k', default='none') %}{{ g.grouper }}={{ g.list|length }} {% endfor %}",
       R"({"items": [{"k": "a"}, {}, {"k": "a"}]})"},
      {"map_with_arguments", "{{ ['a b', 'c d']|map('replace', ' ', '_')|join(',') }} {{ [3.14159, 2.71828]|map('round', 2)|list }} {{ ['x']|map('center', width=3)|list }}"},
      {"select_no_test", "{{ [1, 0, 'a', '', [], [0]]|select|list }} {{ [1, 0]|reject|list }} {{ [{'a': 1}, {'a': 0}]|selectattr('a')|list }}"},
      {"batch_slice_more", "{{ []|batch(2)|list }} {{ [1, 2]|batch(2, 0)|list }} {{ range(10)|slice(3)|map('length')|list }}"},
      {"number_edges", "{{ 7 // -2 }} {{ 7 % -3 }} {{ -7.0 // 2 }} {{ 2 ** 0.5 }} {{ 10 ** 15 }} {{ 1e16 }} {{ 123456789.125 }} {{ 0.1 * 3 }} {{ -0.0 }} {{ 3 * 1.0 }}"},
      {"int_float_edges", "{{ '  -12  '|int }} {{ '+7'|int }} {{ '1e2'|int }} {{ '12abc'|int }} {{ 'inf'|float }} {{ '-1.5e-3'|float }} {{ ''|float }} {{ '0b101'|int(0, 2) }} {{ 3.99|int }} {{ -3.99|int }}"},
      {"int_float_not_numbers", "{{ '\\0'|int(7) }} {{ '12\\0'|int(7) }} {{ '- 5'|int(7) }} {{ '+ 5'|int(7) }} {{ ' -5 '|int(7) }} "
                                "{{ '\\0'|float(7) }} {{ '1\\0.5'|float(7) }} {{ '0x\\0'|int(7, 16) }}"},
      {"round_integers", "{{ 5|round(-1) }} {{ 15|round(-1) }} {{ 25|round(-1) }} {{ -25|round(-1) }} {{ -26|round(-1) }} {{ 1234|round(-2) }} {{ 9223372036854775807|round(-25) }} {{ 7|round(2) }} {{ true|round(-1) }}"},
      {"safe_text_slices", "{{ c[:5] }}|{{ (c|safe)[:5] }}|{{ (c|safe)[0] }}|{{ (c|safe)[::-1] }}", R"({"c": "<b>bold</b>"})", ".html"},
      {"markup_operators", "{{ '<a>'|safe + '<b>' }} {{ '<b>' + '<a>'|safe }} {{ '<%s>'|safe % '<x>' }} {{ ('<br>'|safe) * 2 }} {{ 2 * '<br>'|safe }} {{ '<%s>'|safe|format('<x>') }}"},
      {"markup_operators_html", "{{ '<a>'|safe + '<b>' }} {{ '<%s|%r|%5s|%d>'|safe % ('&', '<', '>', 3) }} {{ '%(a)s'|safe % {'a': '<'} }} {{ '<%(k)s>'|safe|format(k='&') }} {{ '%s'|format('<') }}", "{}", ".html"},
      {"round_edges", "{{ 0.5|round }} {{ 1.5|round }} {{ 2.345|round(2) }} {{ 1.005|round(2) }} {{ -2.5|round }} {{ 7|round(1, 'ceil') }} {{ 2.1|round(0, 'ceil') }}"},
      {"string_methods_more", "{{ 'a-b-c'.split('-') }} {{ 'héllo'.upper() }} {{ 'Hello World'.title() }} {{ 'hello'.capitalize() }} {{ 'abcabc'.count('b') }} {{ '  x '.rstrip() }}|"},
      {"split_and_prefixes", "{{ 'a-b-c'.split('-', 1) }} {{ '  a b  c  '.split(none, 1) }} {{ 'a b c'.split(maxsplit=1) }} {{ '   '.split(none, 1) }} {{ 'abc'.startswith(('x', 'a')) }} {{ 'abc'.endswith(('x', 'y')) }}"},
      {"slices_more", "{{ 'abcdef'[1:5:2] }} {{ [1, 2, 3, 4, 5][-3:-1] }} {{ [1, 2, 3][::-2] }} {{ (1, 2, 3)[1:] }} {{ 'abc'[10:] }}|{{ [1, 2, 3][:-5] }}"},
      {"compare_chains", "{{ 1 < 2 > 1 }} {{ 1 == 1 == 1 }} {{ 'a' != 'a' }} {{ none == none }} {{ [1] == [1] }} {{ {'a': 1} == {'a': 1} }} {{ (1, 2) == [1, 2] }}"},
      {"in_more", "{{ 1 in (1, 2) }} {{ 'a' in ['a'] }} {{ '' in 'x' }} {{ none in [none] }} {{ 1.0 in [1] }}"},
      {"escape_filters_html", "{{ 'a&b'|e }} {{ 'a&b'|escape|safe }} {{ '<x>'|safe|e }} {{ 3|e }} {{ none|e }} {{ '<'|striptags }}", "{}", ".html"},
      {"replace_safe_text_in_text", "{{ '<' + (s|safe|replace('a', 'b')) }} {{ 1|safe|replace('a', '<') is escaped }} {{ '<a>'|safe|replace('a', '<') }}",
       R"({"s": "a"})"},
      {"replace_safe_text_in_html",
       "{{ '<' + (s|safe|replace('a', 'b')) }} {{ 1|safe|replace('a', '<') is escaped }} {{ '<a>'|safe|replace('a', '<') }} "
       "{{ '<a'|replace('a', '<b>'|safe) }} {{ '<a'|replace('a'|safe, '&') }} {{ '<a'|replace('a', '&') }} {{ ('<a'|replace('a', '&')) is escaped }}",
       R"({"s": "a"})", ".html"},
      {"replace_markup", "{{ '<b>x</b>'|safe|replace('x', '<i>') }} {{ 'a<b'|replace('<', '&') }}", "{}", ".html"},
      {"join_markup", "{{ ['<a>', '<b>']|join('<br>'|safe) }} {{ ['<a>', '<b>']|join('<br>') }}", "{}", ".html"},
      {"set_in_if_at_top", "{% if true %}{% set x = 1 %}{% endif %}{{ x }} {% with %}{% set y = 2 %}{% endwith %}{{ y is defined }}"},
      {"macro_closure_loop_var", "{% for i in [1, 2] %}{% macro m() %}{{ i }}{% endmacro %}{{ m() }}{% endfor %}"},
      {"macro_default_refers_param", "{% macro m(a, b=a * 2) %}{{ a }},{{ b }}{% endmacro %}{{ m(3) }} {{ m(3, 1) }}"},
      {"macro_in_autoescape", "{% macro m(x) %}[{{ x }}]{% endmacro %}{{ m('<') }} {{ m('<')|upper }}", "{}", ".html"},
      {"filter_block_html", "{% filter upper %}<a>{{ '<b>' }}</a>{% endfilter %}", "{}", ".html"},
      {"filter_block_results_unescaped",
       "{% filter title %}<{% endfilter %}|{% filter replace('x', '<') %}x{% endfilter %}|{% filter title|replace('A', '<') %}a{% endfilter %}|"
       "{% filter striptags %}<b>&lt;</b>{% endfilter %}|{% filter e %}<{% endfilter %}|"
       "{% set t %}{% filter lower %}<A>{{ '<' }}{% endfilter %}{% endset %}{{ t }}",
       "{}", ".html"},
      {"filter_block_results_in_text",
       "{% filter title %}<{% endfilter %}|{% filter replace('x', '<') %}x{% endfilter %}|{% filter e %}<{% endfilter %}|"
       "{% set t %}{% filter lower %}<A>{{ '<' }}{% endfilter %}{% endset %}{{ t }}"},
      {"filter_block_result_must_be_text", "{% filter length %}abc{% endfilter %}", "{}", ".html", true, true},
      {"set_block_html", "{% set s %}<a>{{ '<' }}{% endset %}{{ s }} {{ s|length }}", "{}", ".html"},
      {"dict_literal_order", "{{ {'z': 1, 'a': 2, 1: 'one', none: 0} }} {% for k, v in {'b': 1, 'a': 2}.items() %}{{ k }}{{ v }}{% endfor %}"},
      {"tuple_and_list_targets", "{% for (a, b) in [(1, 2)] %}{{ a }}{{ b }}{% endfor %} {% set (x, y) = [3, 4] %}{{ x }}{{ y }}"},
      {"string_concat_adjacent", "{{ 'a' \"b\" 'c' }} {{ 'multi\nline' }}"},
      {"attribute_on_list_item", "{{ users[0].name }} {{ (users|first).missing is undefined }}", R"({"users": [{"name": "a"}]})"},
      {"loop_length_with_filter_else", "{% for x in [1, 2, 3, 4] if x > 2 %}{{ loop.revindex }}{{ loop.last }}{% endfor %}"},
      {"namespace_in_macro", "{% set ns = namespace(n=0) %}{% macro inc() %}{% set ns.n = ns.n + 1 %}{% endmacro %}{{ inc() }}{{ inc() }}{{ ns.n }}"},
      {"unique_min_max_more", "{{ [3, 'a', 'A']|unique|list|length }} {{ 'bca'|min }} {{ 'bca'|max }} {{ []|sum }}"},
      {"urlencode_more", "{{ '/path with/ü?x=1&y'|urlencode }} {{ {'a': 'é', 'b': '/'}|urlencode }} {{ 42|urlencode }}"},
      {"striptags_more", "{{ '<a href=\"x\">link</a>   and\n\n<br/> text &amp;amp; &quot;q&quot; &#x41;&nbsp;'|striptags }}"},
      {"striptags_references",
       "{{ '&#xD800;x&#0;'|striptags }}|{{ '&#65&#x42;&#0000067;&#1114112;&#x110000;&#99999999999999999999;&#13;|&#128;&#129;&#x9F;"
       "&#1;&#11;&#x7f;&#xFDD0;&#xFFFE;&#x10FFFF;&#x10FFFD;&#xdfff;&#x;&#;&#a;&#x41g'|striptags }}|{{ '&LT;B&GT;&AMP;AMP;&QUOT;&Lt;&Gt;&Amp;'|striptags }}"},
      {"striptags_references_without_semicolon",
       "{{ '&amp|&ampx|&ampx;|&Ltx|&lt3|&quotx|&nbspx|&amp ;|&apos|&gt;&gtx|&AMPamp;|&#65&amp|&ltabcdefghijklmnopqrstuvwxyzabcdefgh;'|striptags }}|"
       "{{ ('<b>&amp;'|safe).rstrip(';')|striptags }}"},
      {"title_more", "{{ 'hello_world foo.bar x-ray (paren) [br] {cu} <ang>'|title }} {{ 'ÉCOLE élève'|title }} {{ '1st place'|title }}"},
      {"capitalize_more", "{{ ''|capitalize }} {{ 'éCOLE'|capitalize }} {{ '1ABC'|capitalize }}"},
      {"reverse_more", "{{ (1, 2)|reverse|list }} {{ {'a': 1, 'b': 2}|reverse|list }} {{ ''|reverse }}"},
      {"first_last_more", "{{ {'a': 1, 'b': 2}|first }} {{ 'é'|last }} {{ (1, 2)|last }}"},
      {"length_more", "{{ ''|length }} {{ (1,)|length }} {{ 'ééé'|count }}"},
      {"abs_more", "{{ 0|abs }} {{ -0.0|abs }} {{ true|abs }}"},
      {"items_more", "{{ {}|items|list }} {% for k, v in {'x': [1]}|items %}{{ k }}{{ v }}{% endfor %}"},
      {"tests_more", "{{ 'x' is sequence }} {{ {} is sequence }} {{ none is iterable }} {{ 'x' is iterable }} {{ 2.0 is even }} {{ 3.0 is odd }} {{ 1 is boolean }} {{ true is integer }} {{ 1 is float }}"},
      {"select_map_on_false_values", "{{ none|select|list }} {{ false|reject('odd')|list }} {{ 0|map('string')|list }} {{ ''|selectattr('x')|list }}"},
      {"percent_unused_single", "{{ 'plain' % [1] }} {{ 'plain' % {'a': 1} }}"},
      {"case_tests", "{{ ' ' is upper }} {{ '' is lower }} {{ 'A1' is upper }} {{ 'a b' is lower }} {{ 'Ǆ' is upper }} {{ {'k': 'v'} is lower }} {{ 12 is upper }} {{ none is upper }}"},
      {"int_times_text", "{{ 3 * 'ab' }} {{ 2 * [1] }} {{ -1 * 'x' }}|"},
      {"tests_in_filters", "{{ [1, 2, 3, 4]|select('in', [2, 4])|list }} {{ ['a', none, 'b']|reject('none')|list }} {{ [1, 'a', 2.5]|select('number')|list }} {{ ['a', 1]|select('string')|list }}"},
      {"sameas_more", "{{ 1 is sameas 1 }} {{ none is sameas false }} {{ false is sameas false }} {{ true is sameas true }}"},
      // ---- blocks in loops and macros, macro attributes ----
      {"scoped_block_overridden", "{% extends 'loop_base.txt' %}{% block item %}<{{ letter }}>{% endblock %}"},
      {"scoped_block_super_and_loop", "{% extends 'loop_base.txt' %}{% block item %}<{{ loop.index }}{{ super() }}{{ letter|upper }}>{% endblock %}"},
      {"scoped_block_docs_example", "{% extends 'seq_base.html' %}{% block loop_item %}[{{ item }}|{{ loop.index }}]{% endblock %}",
       R"({"seq": ["a", "<b>"]})", ".html"},
      {"blocks_inside_a_scoped_block",
       "{% extends 'loop_base.txt' %}{% block item %}[{{ letter }}]{% for x in [1, 2] %}{% block inner %}{{ letter }}{{ x is defined }}"
       "{% set q = 1 %}{% endblock %}{% endfor %}{{ q is defined }}{% macro m() %}{% block in_macro %}{{ letter is defined }}{% endblock %}"
       "{% endmacro %}{{ m() }}{% endblock %}"},
      {"unscoped_block_in_loop", "{% for item in [1, 2] %}{% block loop_item %}{{ item is defined }}{% endblock %}{% endfor %}"},
      {"block_in_imported_macro", "{% import 'block_macros.txt' as lib %}{{ lib.m(1) }}{% from 'block_macros.txt' import m %}{{ m(2) }}"},
      {"imported_macros_docs_example",
       "{% import 'forms.html' as forms %}\n<dl>\n    <dt>Username</dt>\n    <dd>{{ forms.input('username') }}</dd>\n"
       "    <dt>Password</dt>\n    <dd>{{ forms.input('password', type='password') }}</dd>\n</dl>\n"
       "<p>{{ forms.textarea('comment') }}</p>\n",
       "{}", ".html"},
      {"from_import_docs_example",
       "{% from 'forms.html' import input as input_field, textarea %}\n<dl>\n    <dt>Username</dt>\n"
       "    <dd>{{ input_field('username', value='<me>') }}</dd>\n</dl>\n<p>{{ textarea('comment', rows=3) }}</p>\n",
       "{}", ".html"},
      {"macro_attributes",
       "{% macro m(a, b=1) %}{{ varargs }}{% endmacro %}{% macro n() %}{{ caller.name }}{{ caller.arguments }}{{ caller.caller }}{{ kwargs }}{% endmacro %}"
       "{{ m.name }} {{ m.arguments }} {{ m.catch_varargs }} {{ m.catch_kwargs }} {{ m.caller }} {{ n.caller }} {{ n.catch_kwargs }} "
       "{{ n.arguments }} {% call(x, y) n() %}{% endcall %} {% import 'forms.html' as forms %}{{ forms.textarea.name }}{{ forms.input.arguments }}"},
      // ---- an inline if without else ----
      {"inline_if_without_else",
       "{% for x in [1, 2] %}{{ x }}{{ ',' if not loop.last }}{% endfor %} {{ '[{}]'.format(page.title) if page.title }}"
       "{{ '[{}]'.format(page.subtitle) if page.subtitle }}|",
       R"({"page": {"title": "T"}})"},
      {"inline_if_without_else_tested", "{% set v = 'v' if false %}[{{ v }}] {{ v is defined }} {{ v|default('d') }} {% if v %}t{% else %}f{% endif %} {{ not v }}"},
      {"inline_if_extends_docs_example", "{% extends layout_template if layout_template is defined else 'base.html' %}{% block title %}L{% endblock %}",
       R"({"who": "x"})", ".html"},
      // ---- safe text through string methods ----
      {"safe_text_methods",
       "{% set s = '<' %}{{ (s|e).strip() }}|{{ (s|e).upper() }}|{{ (s|e).lower() }}|{{ (' ' ~ s|e ~ ' ')|safe }}|{{ (s|e).lstrip('&') }}|"
       "{{ (s|e).rstrip(';') }}|{{ (s|e).split()[0] }}|{{ ('a<b'|e).split('&')|join(',') }}|{{ (s|e).title() }}|{{ (s|e).capitalize() }}|"
       "{{ (s|e).replace('l', 'g') }}|{{ ('{}<{}'|safe).format(1, s) }}|{{ '{}<{}'.format(1, s) }}|{{ ('&'|safe).join([s, 'a'|safe, 1]) }}|"
       "{{ ','.join([s, s|safe]) }}|{{ page.summary.strip() }}",
       R"({"page": {"summary": " <p>Hi</p> "}})", ".html"},
      {"safe_text_replace_method", "{{ ('<a>'|safe).replace('a', '&') }} {{ ('<a>'|e).replace('&', '+', 1) }} {{ 'a&'.replace('&', '<') }}"},
      {"safe_text_filters", "{{ '<a>'|safe|title }} {{ '<a>'|safe|reverse }} {{ '<a>'|safe|upper }} {{ '<a>'|safe|capitalize }} {{ ' <a> '|safe|trim }}", "{}", ".html"},
      {"truncate_safe_text",
       "{{ \"<b>x y z w</b>\"|safe|truncate(6) }}|{{ words|safe|truncate(6) }}|{{ words|safe|truncate(6, true) }}|{{ x|safe|truncate(255) }}|"
       "{{ words|safe|truncate(6, end=lt) }}|{{ words|truncate(6, end=lt|safe) }}|{{ x|truncate(6, end=lt|safe) }}|{{ (words|safe|truncate(6)) is escaped }}",
       R"({"words": "<b>x y z w</b>", "x": "<b>x</b>", "lt": "<"})", ".html"},
      {"last_and_random_of_safe_text",
       "{{ '<'|safe|last }}|{{ lt|safe|last }}|{{ b|safe|last }}|{{ lt|safe|random }}|{{ [lt|safe]|last }}|{{ (b|safe|last) is escaped }}|"
       "{{ lt|safe|first }}|{{ (b|safe|first) is escaped }}",
       R"({"lt": "<", "b": "<b>"})", ".html"},
      {"wordwrap_safe_wrapstring",
       "{{ t|safe|wordwrap(4, wrapstring=br|safe) }}|{{ t|wordwrap(4, wrapstring=br|safe) }}|{{ t|safe|wordwrap(4, wrapstring=br) }}|"
       "{{ t|safe|wordwrap(4) }}|{{ (b|wordwrap(4, wrapstring=br|safe)) is escaped }}",
       R"({"t": "<b> <i>\n<u>", "b": "<b>", "br": "<br>"})", ".html"},
      {"indent_safe_indention",
       "{{ t|indent(lt|safe) }}|{{ t|indent(lt|safe, blank=true) }}|{{ t|indent(lt|safe, true) }}|{{ u|indent(amp|safe, true, true) }}|"
       "{{ t|safe|indent(amp, true) }}|{{ u|safe|indent(amp, true, true) }}|{{ u|safe|indent(amp) }}",
       R"({"t": "<b>\n<i>", "u": "<b>\n\n<i>", "lt": "<", "amp": "&"})", ".html"},
      {"trim_safe_text", "{{ b|safe|trim('<') }}|{{ amp|safe|trim('<') }}|{{ amp|safe|trim('<'|safe) }}|{{ b|trim('<'|safe) }}|{{ (b|safe|trim) is escaped }}",
       R"({"b": "<b>", "amp": "&"})", ".html"},
      {"parts_of_safe_text",
       "{{ b|safe|center(9) }}|{{ b|safe|min }}|{{ b|safe|max }}|{{ [b|safe, b]|max }}|{{ [b, b|safe]|join }}|{{ b|safe|reverse }}|"
       "{{ b|safe|batch(2, lt|safe)|list|last|last }}|{{ b|safe|slice(2)|first|first }}|{{ b|safe|list|first }}|{{ (b|safe)[1:] }}",
       R"({"lt": "<", "b": "<b>"})", ".html"},
      // ---- str.format ----
      {"str_format_fields",
       "{{ '{} {}'.format(1, 2) }}|{{ '{0}{1}{0}'.format('a', 'b') }}|{{ '{x}-{y}'.format(x=1, y='z') }}|{{ '{0[b]} {0[1]}'.format({'b': 5, 1: 'one'}) }}|"
       "{{ '{0[1]}'.format([7, 8]) }}|{{ '{:{}}|'.format('x', 5) }}{{ '{!r} {!s} {!a}'.format('x', 'y', 'é') }}|{{ '{:>{w}.{p}f}'.format(3.14159, w=8, p=2) }}|"
       "{{ 'é{}ü{{}}'.format('ß') }}|{{ '{}|{}|{}'.format(none, [1, 'a'], {'k': 1}) }}"},
      {"str_format_specs",
       "{{ '{!r:>5}|{:<5}|{:^6}|{:*^7}|{:=+5}'.format('a', 'b', 'c', 'd', 5) }}|{{ '{:05}|{:<05}|{:>5}|{:d}'.format('ab', 'ab', true, true) }}|"
       "{{ '{:07,}|{:08,}|{:09,}|{:08,}|{:010,.1f}|{:_x}|{:#012_x}'.format(1234, 1234, 1234, -1234, 1234.5, 11259375, 11259375) }}|"
       "{{ '{}|{}|{:.3}|{:.2}|{}|{:.3}|{:%}|{:z.1f}|{:z.1f}|{:c}|{:e}|{:n}'.format(1.0, 1e16, 1.0, 1234.5, 0.00001, 1e-5, 1.5, -0.0, -0.001, 65, 3, 3.0) }}|"
       "{{ '{:#g}|{:#.0f}|{:g}|{:g}|{:g}|{:,d}|{:.1f}|{:e}'.format(1.0, 1.0, 1.0, 100000.0, 1e6, 123456789, true, 12) }}|"
       "{{ '{:#b}|{:#o}|{:X}|{:#X}|{:_o}|{:_b}'.format(5, -5, 255, 255, 262144, 255) }}|"
       "{{ '{:.0%}|{:%}|{:.2e}|{:G}|{:F}|{:.3}|{:_}'.format(0.5, 2.0, -1.5e-10, 1e-20, 2.5, 'abcdef', 1.5e6) }}|"
       "{{ '{:,}|{:,.2f}|{:_}|{:,}|{:+}|{: }|{: d}'.format(-1234567, 1234567.891, 10**10, 0, 1, 1, -3) }}|"
       "{{ '{:020.3e}|{:<020.3e}|{:+020,.2f}|{:g}|{:.0g}|{:#.3g}|{:.10g}|{:.5}|{:.0}'.format(12345.678, 12345.678, -9876543.21, 0.0001, 123.0, 1.0, 1.0/3, 1.0/3, 9.5) }}|"
       "{{ '{:é>6}|{:\u2003<4}|'.format('ab', 'c') }}"},
      {"str_format_html", "{{ ('<{}>'|safe).format('<b>') }} {{ '<{}>'.format('<b>'|safe) }} {{ ('{!r}'|safe).format('<') }} {{ ('{}'|safe).format('<i>'|safe) }} "
                          "{{ ('{:>4}'|safe).format('<') }}", "{}", ".html"},
      {"str_format_precision_without_type",
       "{{ '{:.1}'.format(3.7) }} {{ '{:.1}|{:.1}|{:.0}|{:z.1}'.format(37.0, -0.0, 0.5, -0.0) }} {{ '{:.3}|{:.3}|{:.3}'.format(100.0, 37.0, 0.0001) }} "
       "{{ '{:#.3}|{:#.1}|{:.20}|{:.17}|{:08.2}|{:<8.2}|'.format(100.0, 3.7, 1e20, 12345.678, 37.0, 99999.5) }}"},
      // ---- filters and tests added for Jinja2 3.1's full list ----
      {"wordwrap",
       "{{ 'The quick brown fox jumps over the lazy dog and keeps running far away.'|wordwrap(20) }}|"
       "{{ 'A well-known state-of-the-art re-entry, e.g. mother-in-law; x-ray--done.'|wordwrap(10) }}|"
       "{{ 'supercalifragilisticexpialidocious word'|wordwrap(8) }}|{{ 'supercalifragilisticexpialidocious word'|wordwrap(8, false) }}|"
       "{{ 'a-very-long-hyphenated-word-here ok'|wordwrap(7) }}|{{ 'a-very-long-hyphenated-word-here ok'|wordwrap(7, break_on_hyphens=false) }}|"
       "{{ 'line one is long enough\nline two\n\nline four here too'|wordwrap(9, wrapstring='<br>') }}|"
       "{{ '  leading spaces   and   runs   '|wordwrap(6) }}|{{ 'tabs\there\tand\tthere'|wordwrap(5) }}|"
       "{{ 'héllo wörld ünïcode çharacters ñ'|wordwrap(6) }}|{{ 'word--dash and--another -- x'|wordwrap(6) }}|{{ ''|wordwrap(5) }}|"
       "{{ 'one two three'|wordwrap(3) }}|{{ 'aa-bb-cc-dd'|wordwrap(4) }}|{{ '---- ----'|wordwrap(2) }}|"
       "{{ ('Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor incididunt ut labore. ' * 3)|wordwrap }}"},
      {"urlize",
       "{{ 'Visit http://example.com or www.example.org/path?q=1 and (https://x.y/z). Mail me@example.com or mailto:a@b.co now'|urlize }}\n"
       "{{ 'see example.com, foo.info and bar.xyz; http://localhost:8080/x http://127.0.0.1/ http://[::1]/ http://[2001:db8::1]:80 https://xn--bcher-kva.example'|urlize }}\n"
       "{{ 'x <http://a.com> &lt;http://b.com&gt; (http://c.com/(d)) http://e.com/f) [http://g.com]'|urlize }}\n"
       "{{ 'http://averyveryverylongdomainname.com/with/a/long/path'|urlize(20, true, '_blank') }}\n"
       "{{ 'http://a.com'|urlize(rel='me author') }} {{ 'ftp://files.org and tel:+123 and ftp:// alone'|urlize(extra_schemes=['ftp://', 'tel:']) }}\n"
       "{{ '<b>http://a.com</b>'|safe|urlize }} {{ 'Http://A.COM WWW.X.COM HTTPS://b.c.d'|urlize }}\n"
       "{{ 'a@b user@mail.example.com x@y.z- foo@bar.com. http://x.com:123456 http://x.com:1234/ http://x.com:/ http://1.2.3.4.5 http://1.2.3.4567'|urlize }}",
       "{}", ".html"},
      {"urlize_text", "{{ 'plain http://a.com & <b>'|urlize }}"},
      {"urlize_closing_brackets_move_back", "{{ 'x((http://a.com)))) (((www.b.org)), <http://c.com>>>'|urlize }}"},
      {"parts_of_texts",
       "{{ 'héllo wörld'|first }}{{ 'héllo wörld'|last }}{{ ('é' ~ 'x')|last }} {{ 'héllo'[-1] }}{{ 'héllo'[1] }}{{ 'héllo'[-5] }} "
       "[{{ 'héllo wörld'[2:7] }}|{{ 'héllo'[1:] }}|{{ 'héllo'[-3:-1] }}|{{ 'héllo'[::2] }}|{{ 'héllo'[3:1] }}|{{ 'héllo'[10:20] }}|{{ 'héllo'[:2] }}] "
       "[{{ 'aaa bbb ccc'|truncate(9) }}|{{ 'héllo wörld'|truncate(9, leeway=0) }}|{{ 'héllo'|truncate(5, leeway=0) }}|{{ 'héllo wörld'|truncate(8, true, '…', 0) }}] "
       "{{ 'héllo'|random in 'héllo' }} {{ 'héllo' is iterable }} {{ 5 is iterable }}"},
      {"texts_read_once",
       "[{{ 'a < b < c <!-- d'|striptags }}|{{ '<!-- x --><b>y</b> <!-- z <i>w</i>'|striptags }}|{{ '<<<a>'|striptags }}] "
       "[{{ 'aabcbaa'.strip('ab') }}|{{ 'xyzzyx'.lstrip('zyx' * 3) }}] [{{ 'word'|wordcount }} {{ 'héllo wörld_x 12 -- ü'|wordcount }}] "
       "{{ 'aaab' in 'aaaaaab' }} {{ 'aab' in 'aaaa' }} {{ 'abcabc'.count('bc') }} {{ 'a,b,,c'.split(',') }} {{ 'xaaax'|replace('aa', 'b') }}"},
      {"case_beyond_ascii",
       "{{ 'ßa ǆx éÉ àB 1é ﬁx ǈx ŉy ⅰⅱ'.title() }}|{{ 'ßa ǆx éÉ àB-ﬁx (ǈx [ŉy'|title }}|{{ 'éÉ ÀB'|capitalize }}|"
       "{{ 'İi ΣΑΣ σς aΣ'.title() }}|{{ 'İi ΣΑΣ-aΣ'|title }}|{{ 'ǆa'|capitalize }}"},
      {"wordwrap_long_words",
       "{{ ('x' * 25)|wordwrap(10) }}|{{ ('ab-' * 9)|wordwrap(10) }}|{{ ('ab-' * 9)|wordwrap(10, break_on_hyphens=false) }}|"
       "{{ ('y' * 12 ~ ' z')|wordwrap(5, false) }}|{{ ('aa ' ~ 'b' * 7)|wordwrap(4) }}"},
      {"pprint",
       "{{ [1, 'two', {'b': 2, 'a': [1, 2]}, none, true, 1.5]|pprint }}\n{{ {'zeta': 1, 'alpha': 2, 'mid': [3, 4]}|pprint }}\n"
       "{{ range(30)|list|pprint }}\n{{ {'a' * 30: range(10)|list, 'b' * 30: {'x' * 20: 'y' * 40, 'k': (1, 2, 3)}, 'c': ('z' * 70,)}|pprint }}\n"
       "{{ ('word ' * 40)|pprint }}\n{{ [('word ' * 30), 'line one\nline two\n' * 2]|pprint }}\n{{ [[1, 2] * 25, (3,) * 30, (1,)]|pprint }}\n"
       "{{ 'short'|pprint }}|{{ 5|pprint }}|{{ none|pprint }}|{{ ''|pprint }}|{{ ('x',)|pprint }}"},
      {"filter_and_test_tests", "{{ 'upper' is filter }} {{ 'nope' is filter }} {{ 'odd' is test }} {{ 'upper' is test }} {{ 5 is filter }} "
                                "{{ 'filter' is test }} {{ 'wordwrap' is filter }} {{ ['upper', 'x']|select('filter')|list }}"},
      // Every filter and test that Jinja2 3.1 has, by name.
      {"every_builtin_filter_and_test",
       "{{ ["
       "'abs', 'attr', 'batch', 'capitalize', 'center', 'count', 'd', 'default', 'dictsort', 'e', 'escape', "
       "'filesizeformat', 'first', 'float', 'forceescape', 'format', 'groupby', 'indent', 'int', 'items', "
       "'join', 'last', 'length', 'list', 'lower', 'map', 'max', 'min', 'pprint', 'random', 'reject', "
       "'rejectattr', 'replace', 'reverse', 'round', 'safe', 'select', 'selectattr', 'slice', 'sort', "
       "'string', 'striptags', 'sum', 'title', 'tojson', 'trim', 'truncate', 'unique', 'upper', 'urlencode', "
       "'urlize', 'wordcount', 'wordwrap', 'xmlattr' "
       "]|reject('filter')|list }}|{{ ["
       "'!=', '<', '<=', '==', '>', '>=', 'boolean', 'callable', 'defined', 'divisibleby', 'eq', 'equalto', "
       "'escaped', 'even', 'false', 'filter', 'float', 'ge', 'greaterthan', 'gt', 'in', 'integer', "
       "'iterable', 'le', 'lessthan', 'lower', 'lt', 'mapping', 'ne', 'none', 'number', 'odd', 'sameas', "
       "'sequence', 'string', 'test', 'true', 'undefined', 'upper' "
       "]|reject('test')|list }}"},
      {"random_of_one", "{{ [7]|random }} {{ 'a'|random }} {{ [[1, 2]]|random }} {{ []|random is defined }}"},
      // ---- numbers and texts as Python writes them ----
      {"parity_of_negative_floats", "{{ -1.0 is odd }} {{ -3.0 is odd }} {{ 1.5 is odd }} {{ -2.0 is even }} {{ -0.5 is even }} {{ (-1.5 // 2) is odd }}"},
      {"powers", "{{ 0 ** 0 }} {{ 0.0 ** 0.0 }} {{ 2 ** -1 }} {{ 2.0 ** -2000 }} {{ 10 ** -400 }} {{ ('inf'|float) ** 2 }} {{ (-2) ** -1 }}"},
      {"zero_to_a_negative_power", "{{ 0 ** -1 }}", "{}", ".txt", true, true},
      {"zero_float_to_a_negative_power", "{{ 0.0 ** -1 }}", "{}", ".txt", true, true},
      {"power_out_of_range", "{{ 10.0 ** 400 }}", "{}", ".txt", true, true},
      {"float_floor_division", "{{ 2 // 0.1 }} {{ 2 % 0.1 }} {{ 7.5 // -2 }} {{ -7 // 0.5 }} {{ 1e300 // 1e-300 }} {{ 0.0 // -3 }} {{ 1 // 0.3 }}"},
      {"round_without_negative_zero", "{{ -0.1|round(0, 'ceil') }} {{ -0.1|round(0, 'floor') }} {{ -0.1|round }} {{ -0.04|round(1, 'ceil') }} {{ -1.5|round(0, 'ceil') }}"},
      {"int_base_zero", "{{ '0b11'|int(0, 0) }} {{ '011'|int(0, 0) }} {{ '0o17'|int(7, 0) }} {{ '0x_1f'|int(7, 0) }} {{ '00'|int(7, 0) }} "
                        "{{ '-0X1f'|int(7, 0) }} {{ 'zz'|int(7, 0) }} {{ '0x1f'|int(7) }} {{ '0b1'|int(7, 16) }} {{ ' 42 '|int(0, 0) }}"},
      {"int_float_of_other_digits",
       "{{ '١'|int }} {{ '١٢.٥'|float }} {{ '１２'|int }} {{ ' ١_٢ '|int }} {{ '١٢'|int(base=16) }} {{ '-𝟏'|int }} {{ '\\u3000١\\x85'|int }} "
       "{{ '١e٢'|float }} {{ '1_٠٠٠.٥'|float }} {{ '٫٥'|float(7) }} {{ '²'|int(7) }} {{ '\\x1c1'|int(7) }} {{ '١\\x7f'|float(7) }} {{ '٠x1f'|int(7, 0) }}"},
      {"true_division_of_large_integers",
       "{{ 1 / 9007199254740993 }} {{ 9007199254740993 / 3 }} {{ -9223372036854775807 / 7 }} {{ (-9223372036854775807 - 1) / 3 }} "
       "{{ 0 / -9007199254740993 }} {{ true / 9007199254740995 }} {{ 9223372036854775807 / 9223372036854775806 }} {{ 1 / 3 }}"},
      {"comparisons_across_int_and_float",
       "{{ 9007199254740993 == 9007199254740992.0 }} {{ 9007199254740993 > 9007199254740992.0 }} {{ 9007199254740992.0 < 9007199254740993 }} "
       "{{ 9007199254740993 in [9007199254740992.0] }} {{ 9007199254740992 == 9007199254740992.0 }} "
       "{{ -9223372036854775807 - 1 < -9223372036854775808.0 }} {{ 9223372036854775807 < 9223372036854775808.0 }} {{ -2 < -2.5 }} {{ true == 1.0 }} "
       "{% set n = x|float %}{{ n <= 1 }} {{ n >= 1 }} {{ n == n }} {{ 1 < n }} {{ n != n }} {{ n < 1.0 }}",
       R"({"x": "nan"})"},
      {"sum_of_lists", "{{ [[1], [2, 3]]|sum(start=[]) }} {{ [(1,), (2,)]|sum(start=()) }} {{ users|sum(attribute='tags', start=[]) }}",
       R"({"users": [{"tags": ["a"]}, {"tags": ["b", "c"]}]})"},
      {"repr_escapes_unprintable", "{{ ['a\\xa0b', 'é\\u200b\\u2028\\U0001F600\\U000E0001', '\\x7f', '\\x85', '\\u00ad', 'ok é ß'] }}"},
      // ---- a page-like template ----
      {"page_template",
       "<!doctype html>\n<html lang=\"{{ site.lang }}\">\n<head><title>{{ page.title }} | {{ site.title }}</title></head>\n<body>\n"
       "  {% if page.tags %}\n  <ul class=\"tags\">\n    {% for tag in page.tags|sort %}\n    <li><a href=\"/tags/{{ tag|lower|urlencode }}/\">{{ tag }}</a></li>\n    {% endfor %}\n  </ul>\n  {% endif %}\n"
       "  {{ page.content|safe }}\n  <p>{{ page.summary|striptags|truncate(30) }}</p>\n</body>\n</html>\n",
       R"({"site": {"lang": "en", "title": "Site & Co"}, "page": {"title": "A <b> title", "tags": ["Zed", "alpha", "Beta"], "content": "<p>Body</p>", "summary": "<p>Some summary text that goes on and on for a while.</p>"}})",
       ".html"},
  };
  // Static, so the table is built once even though MatchesJinja2 reads it twice: once for Python's
  // run and once for the loop.
  return table;
}

// Renders every case with Python's Jinja2; the outputs by case name ("!error" for a failure).
const char* kRunner = R"PY(
import json, sys
import jinja2

class SemiStrict(jinja2.ChainableUndefined):
    def _fail(self, *args, **kwargs):
        self._fail_with_undefined_error()
    __str__ = __iter__ = __len__ = __add__ = __radd__ = __mul__ = _fail

data = json.load(open(sys.argv[1], encoding="utf-8"))
out = {}
for case in data["cases"]:
    templates = dict(data["shared"])
    name = "case" + case["ext"]
    templates[name] = case["source"]
    site = case["site"]
    env = jinja2.Environment(
        loader=jinja2.DictLoader(templates), undefined=SemiStrict,
        trim_blocks=site, lstrip_blocks=site, keep_trailing_newline=site,
        autoescape=lambda n: n is not None and n.endswith((".html", ".xml")))
    try:
        out[case["name"]] = env.get_template(name).render(json.loads(case["context"]))
    except Exception as e:
        out[case["name"]] = "!error " + type(e).__name__ + ": " + str(e)
json.dump(out, open(sys.argv[2], "w", encoding="utf-8"))
)PY";

// Binary mode keeps the bytes as written, so no newline translation touches the UTF-8 JSON that
// Python produced.
std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Jinja2's output for every case, or nullopt when Python with Jinja2 is not available.
std::optional<std::map<std::string, std::string>> python_outputs(const std::vector<Case>& table) {
  // Probes the fixed interpreter path, not PATH, and discards its output. A nonzero status,
  // meaning no interpreter or no jinja2 module, makes the callers skip instead of fail.
  if (std::system("/usr/bin/python3 -c 'import jinja2' >/dev/null 2>&1") != 0) return std::nullopt;
  // The process id goes into the directory name, so two test processes running at once do not
  // share cases.json or out.json. create_directories does not fail when the directory already
  // exists.
  auto dir = std::filesystem::temp_directory_path() / ("jinja-diff-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // The input JSON holds a "shared" object from the template map and a "cases" array. Each element
  // has the keys the runner reads: name, source, context (still JSON text, which Python parses
  // itself), ext and site. The fails flag is not sent, because only the C++ side checks it.
  nlohmann::json input;
  input["shared"] = shared_templates();
  for (const Case& c : table) {
    input["cases"].push_back({{"name", c.name}, {"source", c.source}, {"context", c.context}, {"ext", c.ext}, {"site", c.site}});
  }
  // Each std::ofstream is a temporary that is flushed and closed at the end of its statement. Both
  // files are therefore complete on disk before Python is started.
  std::ofstream(dir / "cases.json") << input.dump();
  std::ofstream(dir / "runner.py") << kRunner;
  // The arguments arrive in the order the runner expects: sys.argv[1] is the input file and
  // sys.argv[2] is where it writes the outputs.
  std::string command = "/usr/bin/python3 " + (dir / "runner.py").string() + " " + (dir / "cases.json").string() + " " +
                        (dir / "out.json").string();
  std::optional<std::map<std::string, std::string>> outputs;
  // The runner catches each render's exception and stores it as "!error ...", so a nonzero status
  // means the script as a whole failed. In that case outputs stays empty and the callers skip. The
  // parsed object converts to a map of strings, and every value the runner writes is a string.
  if (std::system(command.c_str()) == 0) outputs = nlohmann::json::parse(read_all(dir / "out.json"));
  // The temporary directory is removed whether Python succeeded or not, before the result is
  // returned.
  std::filesystem::remove_all(dir);
  return outputs;
}

// Mirrors the Python runner's settings. The three whitespace options follow c.site, and escaping
// is on for ".html" and ".xml", as the runner's lambda does. Shared templates are added first,
// because a case may include, import or extend them.
std::string render_ours(const Case& c) {
  jinja::Environment env;
  env.set_trim_blocks(c.site);
  env.set_lstrip_blocks(c.site);
  env.set_keep_trailing_newline(c.site);
  env.set_auto_escape_callback([](std::string_view name) {
    return name.ends_with(".html") || name.ends_with(".xml") ? jinja::AutoEscape::Html : jinja::AutoEscape::None;
  });
  for (const auto& [name, source] : shared_templates()) {
    // A shared template that fails to add turns every case into an error. In the table test that
    // shows up as a mismatch on each case not marked fails.
    if (auto r = env.add_template(name, source); !r) return "!error " + r.error().describe();
  }
  // The case is named "case" plus its suffix, exactly as in the runner, so the suffix picks the
  // same escaping in both engines. It cannot clash with a shared template name.
  std::string name = std::string("case") + c.ext;
  if (auto r = env.add_template(name, c.source); !r) return "!error " + r.error().describe();
  // The context is parsed from the same JSON text Python receives. Text that does not parse
  // becomes an error string rather than a crash.
  auto context = jinja::value_from_json(c.context);
  if (!context) return "!error bad context";
  auto out = env.render(name, *context);
  // Success returns the rendered text as is. Failure returns the "!error " prefix that the tests
  // look for, followed by our own description, which is never compared with Python's message.
  return out ? *out : "!error " + out.error().describe();
}

// One test for the whole table, so that Python runs once.
TEST(Differential, MatchesJinja2) {
  // One Python run for the whole table; every case is then looked up by name in its output.
  auto expected = python_outputs(cases());
  if (!expected) GTEST_SKIP() << "/usr/bin/python3 with jinja2 is not available";
  for (const Case& c : cases()) {
    auto it = expected->find(c.name);
    // A missing name would mean the runner dropped a case. ASSERT stops here, because it->second
    // is read just below.
    ASSERT_NE(it, expected->end()) << c.name;
    // Keeps the table honest. A case marked fails must really fail in Jinja2, and an unmarked case
    // must render there. A wrong flag is reported together with Jinja2's actual output.
    EXPECT_EQ(it->second.starts_with("!error"), c.fails) << c.name << ": Jinja2 gave: " << it->second;
    // For failing cases only the prefix is checked, since error messages differ between the
    // engines. Otherwise the outputs must be byte for byte equal.
    std::string ours = render_ours(c);
    if (c.fails) EXPECT_TRUE(ours.starts_with("!error")) << c.name << ": " << c.source << "\n--- ours\n" << ours;
    else EXPECT_EQ(ours, it->second) << c.name << ": " << c.source;
  }
}

// ---- generated templates ----

// Builds random templates from the parts both engines share: defined values, known filters,
// tests and methods, the statements pages use, safe text through the text methods, inline ifs
// without else, scoped blocks in loops, blocks that a child template overrides and macros of
// imported templates. It stays clear of the deliberate differences listed at the top (no
// undefined values printed, no range() or items() printed, no safe text inside printed lists,
// small numbers so that nothing overflows 64 bits).
class TemplateGenerator {
 public:
  // Holds the caller's SeededRandom by reference. Each template depends only on the seed and on
  // how many values earlier templates drew, so the same seed and count rebuild the same templates.
  explicit TemplateGenerator(SeededRandom& random) : random_(random) {}

  // Returns one template source. Block names restart at b0 for each template, so no two blocks
  // within one template share a name.
  std::string make() {
    blocks_ = 0;
    std::string out;
    // A child of a base whose block is scoped in a loop: only its blocks are written.
    if (random_.chance(10)) {
      out = "{% extends 'loop_base.txt' %}" + tag("block item") + "[{{ letter }}{{ loop.index }}]";
      if (random_.chance(50)) out += "{{ super() }}";
      return out + piece(1) + tag("endblock");
    }
    // The count is 1 plus a draw from random_.below(4), so a template always has at least one
    // top-level piece. Each piece may nest statements two deep.
    for (std::size_t n = 1 + random_.below(4); n > 0; --n) out += piece(2);
    return out;
  }

 private:
  // A reference, so the generator must not outlive the SeededRandom passed to its constructor.
  SeededRandom& random_;
  // Incremented by scoped_block; make() resets it, so the counter only covers the current
  // template.
  std::size_t blocks_ = 0;  // block names in use: b0, b1, ...

  // Each bare name (n, f, s, h, l, d, e, z, w) is a key of kGeneratedContext, so no atom is
  // undefined. The subscripts fit those values: l has three items, so l[0] and l[-1] exist, and s
  // is "Hello World", so s[1:4] is "ell".
  static constexpr const char* kAtoms[] = {"n", "f", "s", "h", "l", "d", "e", "z", "w", "0", "1", "2", "3", "7", "-4",
                                           "0.5", "2.0", "-1.5", "'a'", "'b c'", "'<&>'", "''", "\"x'y\"", "none",
                                           "true", "false", "[1, 2]", "[]", "('a', 1)", "{'k': 1}", "[3, 1, 2]",
                                           "['b', 'a']", "d.a", "d['b']", "l[0]", "l[-1]", "s[1:4]", "l[::-1]",
                                           "w.x", "w.y[1]"};
  // These operators are mixed with atoms of any kind. Many pairs, such as 'a' - 1 or n / z with z
  // set to 0, fail in both engines, and the generated test counts both failing as agreement.
  static constexpr const char* kBinary[] = {" + ", " - ", " * ", " / ", " // ", " % ", " ~ ", " == ", " != ",
                                            " and ", " or ", " in ", " not in "};
  // Applied to any expression. Sort-like filters are left out and kept for values of one kind, and
  // truncate and indent are left out because we accept non-text values for them. Entries such as
  // "reverse|list" end in list, so a generator is never printed.
  static constexpr const char* kFilters[] = {
      "upper", "lower", "title", "capitalize", "length", "reverse|list", "join(',')",
      "join", "default('dflt')", "abs", "int", "float", "string", "trim", "replace('a', 'A')", "round",
      "round(1)", "sum", "list", "center(9)", "wordcount", "batch(2)|list", "slice(2)|list",
      "urlencode", "striptags", "count", "map('string')|list", "select('odd')|list", "reject('none')|list",
      "format(1)", "d('x', true)", "items|list", "title|lower"};
  // Filters that order, hash or pick items, on values whose items are all of one kind and which
  // are not empty: order across kinds, unique over maps and an undefined first item are
  // deliberate differences.
  static constexpr const char* kOrdered[] = {"l", "s", "d", "[3, 1, 2]", "['b', 'a']", "w.y", "(l|reverse|list)"};
  // Used only with kOrdered values, each non-empty and of one kind. l holds numbers, s is text
  // whose items are characters, and d iterates its text keys. This avoids ordering across kinds
  // and an undefined first item.
  static constexpr const char* kOrderFilters[] = {"sort", "min", "max", "dictsort", "sort(reverse=true)",
                                                  "first", "last", "unique|list"};
  // Ordering comparisons, between numbers.
  static constexpr const char* kNumbers[] = {"n", "f", "z", "0", "1", "-4", "0.5", "l[0]", "d.a", "(s|length)", "true"};
  // Both sides come from kNumbers, so an ordering never compares different kinds. true compares as
  // 1, and (s|length) is 11 for "Hello World".
  static constexpr const char* kOrderings[] = {" < ", " > ", " <= ", " >= "};
  // Filters that Jinja2 applies to texts only (we take any value's text), on texts.
  static constexpr const char* kTexts2[] = {"s", "h", "e", "w.x", "'b c'", "'<&>'", "(s|lower)", "(n|string)"};
  // Only ever applied to kTexts2 values, which are all texts, so our acceptance of other values
  // never comes into play. For example, (n|string) turns 7 into "7" before truncate or indent sees
  // it.
  static constexpr const char* kTextFilters[] = {"truncate(9)", "truncate(5, true)", "indent(2)", "indent(1, true)"};
  // Applied to any expression, with "not" sometimes put in front. Each successful test prints True
  // or False in both engines. A test given an argument of the wrong kind may fail, and the
  // generated test tolerates that as long as both engines fail.
  static constexpr const char* kTests[] = {"defined", "none", "number", "string", "odd", "even",
                                           "divisibleby(3)", "in([1, 'a'])", "sequence", "mapping",
                                           "iterable", "lower", "upper", "integer", "float", "true", "false"};
  // Always called on s ("Hello World"), a text that has every one of these methods. For example,
  // .count('l') gives 3 and .startswith('H') gives True.
  static constexpr const char* kMethods[] = {".upper()", ".lower()", ".title()", ".strip()", ".split()",
                                             ".split(',')", ".replace('l', 'L')", ".startswith('H')",
                                             ".endswith('d')", ".count('l')", ".capitalize()"};
  // Filters of a filter block, which all give text: its output is written unescaped.
  static constexpr const char* kBlockFilters[] = {"upper", "title", "lower|replace('a', '<')", "trim", "striptags",
                                                  "capitalize", "e", "replace('<', '&')", "center(9)"};
  // Raw template text placed between tags. Newlines, indentation and tabs exercise trim_blocks and
  // lstrip_blocks. "<p>" and "&" are template data, which escaping never touches.
  static constexpr const char* kTexts[] = {"a ", "\n", "  ", "<p>", "&", "x\n  ", " ", "\t"};
  // Safe text and the text methods, which keep it safe; printed at the top only.
  static constexpr const char* kSafeTexts[] = {"(h|e)", "(s|e)", "(w.x|e)", "(h|safe)", "('<a & b>'|safe)",
                                               "((s ~ h)|e)", "(e|e)", "('{}<{}'|safe)", "('{:>4}|{!r}'|safe)"};
  // Called on kSafeTexts. For example, (h|e) escapes h, "<b>&amp;", to "&lt;b&gt;&amp;amp;", and
  // .upper() then works on that escaped text. The result is printed directly and never inside a
  // list, where safe text would print differently.
  static constexpr const char* kTextMethods[] = {
      ".upper()", ".lower()", ".strip()", ".lstrip('&')", ".rstrip(';')", ".strip('<')", ".title()",
      ".capitalize()", ".replace('l', '&')", ".split()|join(',')", ".split('&')|join('-')", ".split()[0]",
      ".format(s, h)", ".format(n, l)", ".join(['<', 'x'])", ".join(s)", ".startswith('&')", ".count('&')"};
  // Filters that pick part of a text or add safe text to it, on safe or plain text; their result
  // may be safe, so they too are printed at the top only.
  static constexpr const char* kPartFilters[] = {
      "|truncate(5)", "|truncate(7, true, '&'|safe)", "|first", "|last", "|indent('>'|safe, true)",
      "|indent(2, blank=true)", "|wordwrap(3, wrapstring='<br>'|safe)", "|center(12)", "|reverse", "|trim('<')"};
  // Combined in expr with two atoms and sometimes x=. '{0}{0}' uses only the first argument and
  // ignores the rest. '{x}' needs the keyword, and '{:,}' needs a number, so some combinations
  // fail in both engines.
  static constexpr const char* kFormats[] = {"'{}-{}'", "'{0}{0}'", "'[{:>6}]'", "'{:.2f}|{}'", "'{!r}:{}'", "'{:,}{}'",
                                             "'{:^7}{}'", "'{x}'", "'{}'"};

  // depth bounds the nesting: every recursive call passes depth - 1, and at zero or below only an
  // atom comes back. Each compound is wrapped in parentheses or brackets, so both engines parse
  // the same tree whatever the operators' precedence.
  std::string expr(int depth) {
    if (depth <= 0 || random_.chance(25)) return random_.pick(kAtoms);
    switch (random_.below(9)) {
      case 0:
      // Cases 0 and 1 share this branch, so a binary operation is picked about twice as often as
      // each other form.
      case 1: return "(" + expr(depth - 1) + random_.pick(kBinary) + expr(depth - 1) + ")";
      case 2: return "(" + expr(depth - 1) + " if " + expr(depth - 1) + " else " + expr(depth - 1) + ")";
      case 3: return "(" + expr(depth - 1) + "|" + random_.pick(kFilters) + ")";
      case 4:
        // Sort-like filters only on kOrdered values, never on a generated expression that could
        // mix kinds or be empty.
        if (random_.chance(50)) return "(" + std::string(random_.pick(kOrdered)) + "|" + random_.pick(kOrderFilters) + ")";
        return "(" + std::string(random_.pick(kTexts2)) + "|" + random_.pick(kTextFilters) + ")";
      // Draws a test name and, sometimes, "not " in front of it, giving for example "(n is not
      // odd)".
      case 5: return "(" + expr(depth - 1) + " is " + (random_.chance(30) ? "not " : "") + random_.pick(kTests) + ")";
      case 6: return "[" + expr(depth - 1) + ", " + expr(depth - 1) + "]";
      case 7:
        if (random_.chance(50)) return "(not " + expr(depth - 1) + ")";
        // Orderings only between kNumbers entries; any other ordering would risk comparing kinds,
        // where we order by kind and Jinja2 fails.
        return "(" + std::string(random_.pick(kNumbers)) + random_.pick(kOrderings) + random_.pick(kNumbers) + ")";
      case 8:
        // An inline if without else gives a value that only printing, tests and default take.
        if (random_.chance(30)) {
          // Passed on only to default or "is defined", the two uses on which both engines agree.
          // With a false condition the first gives the default and the second gives False.
          std::string value = "(" + expr(depth - 1) + " if " + expr(depth - 1) + ")";
          return random_.chance(50) ? "(" + value + "|default(" + random_.pick(kAtoms) + "))" : "(" + value + " is defined)";
        }
        if (random_.chance(30)) {
          // A format string with two atoms as positional arguments and, sometimes, an x keyword
          // for '{x}'. Extra positional arguments are ignored in Python's format.
          return std::string(random_.pick(kFormats)) + ".format(" + random_.pick(kAtoms) + ", " + random_.pick(kAtoms) +
                 (random_.chance(20) ? ", x=" + std::string(random_.pick(kAtoms)) : "") + ")";
        }
        // Falls through to a method call on s when neither branch of case 8 was taken.
        [[fallthrough]];
      // Reached through the fallthrough from case 8, or by any value outside 0–8 drawn from
      // below(9). The method name always comes from kMethods, so it exists on s.
      default: return "s" + std::string(random_.pick(kMethods));
    }
  }

  // Picks one of several output forms. The ones whose result may be safe text (text methods, part
  // filters) print only at the top of {{ }} and never inside a list, which would print differently
  // in the two engines.
  std::string print() {
    if (random_.chance(10)) return "{{ " + std::string(random_.pick(kSafeTexts)) + random_.pick(kTextMethods) + " }}";
    if (random_.chance(10)) {
      // Part filters apply to either safe text or plain text from kTexts2, so both the safe and
      // the plain result of truncate, indent, wordwrap and so on are compared.
      std::string text = random_.chance(50) ? random_.pick(kSafeTexts) : random_.pick(kTexts2);
      return "{{ " + text + random_.pick(kPartFilters) + " }}";
    }
    // An inline if without else, printed directly. A false condition prints nothing in both
    // engines.
    if (random_.chance(5)) return "{{ " + expr(2) + " if " + expr(2) + " }}";
    std::string e = expr(3);
    // Safe text at the top only: safe text inside a printed list is a deliberate difference.
    static constexpr const char* kSafeFilters[] = {"|e", "|safe", "|tojson", "|escape|upper"};
    // An escaping or safe-making filter is appended at the end of the printed expression, so the
    // safe result is printed directly rather than nested inside a list.
    if (random_.chance(15)) e += random_.pick(kSafeFilters);
    // The two sides get whitespace control independently, so "{{- x }}", "{{ x -}}" and "{{- x
    // -}}" all appear.
    std::string open = random_.chance(20) ? "{{- " : "{{ ";
    std::string close = random_.chance(20) ? " -}}" : " }}";
    return open + e + close;
  }

  // Wraps a statement body in "{%" and "%}", with the minus of whitespace control added
  // independently on each side. The body is passed without delimiters.
  std::string tag(const std::string& body) {
    std::string open = random_.chance(20) ? "{%- " : "{% ";
    std::string close = random_.chance(20) ? " -%}" : " %}";
    return open + body + close;
  }

  // depth bounds the nesting of statements. piece(0) is only text or a print, and make() starts at
  // depth 2, so at most two levels of statements nest.
  std::string piece(int depth) {
    if (depth <= 0) return random_.chance(50) ? std::string(random_.pick(kTexts)) : print();
    switch (random_.below(10)) {
      case 0: return random_.pick(kTexts);
      case 1:
      case 2: return print();
      case 3:
        // The condition comes from expr(2), and the elif and else branches are each optional. Each
        // branch's body is one level shallower.
        return tag("if " + expr(2)) + piece(depth - 1) + (random_.chance(40) ? tag("elif " + expr(2)) + piece(depth - 1) : "") +
               (random_.chance(50) ? tag("else") + piece(depth - 1) : "") + tag("endif");
      case 4: {
        // Every iterable exists in the context. range(3) is only iterated, never printed. d yields
        // its keys, and e is the empty text, so the loop's else branch ("none") can be reached.
        static constexpr const char* kIterables[] = {"l", "s", "d", "range(3)", "[1, 'a', none]", "l|sort", "e", "w.y"};
        std::string body = random_.chance(50) ? "{{ loop.index }}{{ x }}" : piece(depth - 1);
        // Adds "." after the last item and "," after the others, which uses loop.last across the
        // loop's filter and iterables.
        if (random_.chance(30)) body += "{% if loop.last %}.{% else %},{% endif %}";
        return tag(std::string("for x in ") + random_.pick(kIterables)) + body +
               (random_.chance(20) ? tag("else") + "none" : "") + tag("endfor");
      }
      // v is printed right after it is set, so it is always defined when read.
      case 5: return tag("set v = " + expr(2)) + "{{ v }}";
      case 6:
        // The macro is defined and then called with one argument, so b takes its default 2. The
        // body piece may print context names, which the macro reads from the globals.
        return tag("macro m(a, b=2)") + "[{{ a }}|{{ b }}]" + piece(depth - 1) + tag("endmacro") + "{{ m(" + expr(2) + ") }}";
      // The filter block's body is a nested piece. Its output passes through one kBlockFilters
      // filter and is written unescaped, as the comment on that list says.
      case 7: return tag(std::string("filter ") + random_.pick(kBlockFilters)) + piece(depth - 1) + tag("endfilter");
      case 8:
        // Case 8 picks a scoped block, a macro from an imported template, or a comment that may
        // carry whitespace control.
        if (random_.chance(40)) return scoped_block(depth);
        if (random_.chance(40)) return imported_macro();
        return random_.chance(50) ? "{# c #}" : "{#- c -#}";
      // The with variable v is visible only inside endwith. The following piece may print v or set
      // another value.
      default: return tag("with v = " + expr(1)) + "{{ v }}" + piece(depth - 1) + tag("endwith");
    }
  }

  // A block in a loop, which sees the loop's variables only when scoped.
  std::string scoped_block(int depth) {
    // Each iterable is non-empty, so the block's body renders at least once.
    static constexpr const char* kIterables[] = {"l", "s", "[1, 'a', none]", "w.y", "d"};
    // Taking the name from blocks_ keeps block names unique within one template.
    std::string name = "b" + std::to_string(blocks_++);
    bool scoped = random_.chance(80);
    // An unscoped block in a loop does not see the loop's x or loop. Printing them there would be
    // printing an undefined value, a deliberate difference, so the unscoped body prints only the
    // global n.
    std::string body = scoped ? "{{ x }}{{ loop.index }}" : "{{ n }}";
    // The block sits inside a for, so scoped against unscoped decides whether the loop variables
    // reach its body.
    return tag(std::string("for x in ") + random_.pick(kIterables)) + tag("block " + name + (scoped ? " scoped" : "")) +
           body + piece(depth - 1) + tag("endblock") + tag("endfor");
  }

  // A macro of an imported template, one with a block inside among them.
  std::string imported_macro() {
    // Four forms, each drawing on the shared templates. block_macros.txt's m has a block inside
    // its body. bm.arguments and mm.greet.name read macro attributes. The last form passes a
    // piece(0) body to wrap through call, and wrap returns it wrapped in <b> and </b>.
    switch (random_.below(4)) {
      case 0: return tag("import 'block_macros.txt' as bm") + "{{ bm.m(" + expr(1) + ") }}";
      case 1: return tag("from 'block_macros.txt' import m as bm") + "{{ bm(" + expr(1) + ") }}{{ bm.arguments }}";
      case 2: return tag("import 'macros.txt' as mm") + "{{ mm.greet(" + expr(1) + ") }}{{ mm.greet.name }}";
      default: return tag("from 'macros.txt' import wrap") + tag("call wrap('b')") + piece(0) + tag("endcall");
    }
  }
};

// Every bare name in the atoms and lists has a value here, and every number is small, so generated
// arithmetic stays inside 64 bits. e is the empty text, z is 0 (division by z fails in both
// engines), h holds markup-like text for escaping, and w nests a map and a list for attribute
// paths.
constexpr const char* kGeneratedContext =
    R"({"n": 7, "f": 2.5, "s": "Hello World", "h": "<b>&amp;", "l": [3, 1, 2], "d": {"b": 1, "a": 2},
        "e": "", "z": 0, "w": {"x": "<i>", "y": [1, 2, 3]}})";

// An unset or empty variable gives the fallback. strtoull reads base 10 and gives 0 for text that
// begins with no digits, so QEL_JINJA_DIFF_TEMPLATES set that way generates no templates.
std::uint64_t setting(const char* name, std::uint64_t fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::strtoull(value, nullptr, 10) : fallback;
}

// Both failing counts as agreeing: the messages differ by design.
TEST(Differential, GeneratedTemplatesMatchJinja2) {
  // A fixed fallback seed, so runs repeat unless QEL_JINJA_DIFF_SEED asks for another one.
  SeededRandom random(setting("QEL_JINJA_DIFF_SEED", 20261));
  TemplateGenerator generator(random);
  // Case holds const char* pointers. The two vectors are filled completely before any c_str() is
  // taken, so no reallocation moves the strings the table points into, and they outlive the table.
  std::vector<std::string> names, sources;
  for (std::size_t i = 0, n = setting("QEL_JINJA_DIFF_TEMPLATES", 2000); i < n; ++i) {
    names.push_back("generated" + std::to_string(i));
    sources.push_back(generator.make());
  }
  std::vector<Case> table;
  for (std::size_t i = 0; i < names.size(); ++i)
    table.push_back({names[i].c_str(), sources[i].c_str(), kGeneratedContext, i % 2 ? ".html" : ".txt", i % 3 != 0});
  // One Python run covers all generated templates. Without an interpreter and jinja2 the test is
  // skipped.
  auto expected = python_outputs(table);
  if (!expected) GTEST_SKIP() << "/usr/bin/python3 with jinja2 is not available";
  std::size_t same = 0, both_failed = 0, only_ours_failed = 0, only_jinja2_failed = 0, differences = 0;
  for (const Case& c : table) {
    std::string ours = render_ours(c);
    // at() throws if a name is missing, so the test cannot read past the end of the map.
    const std::string& theirs = expected->at(c.name);
    bool ours_failed = ours.starts_with("!error"), jinja2_failed = theirs.starts_with("!error");
    // Identical strings count as the same, including two errors with identical text.
    if (ours == theirs) {
      ++same;
      continue;
    }
    // Two failures with different messages count as agreement, because error texts differ between
    // the engines.
    if (ours_failed && jinja2_failed) {
      ++both_failed;
      continue;
    }
    // Adding a bool counts 1 for true and 0 for false, so these tallies separate one-sided
    // failures from outputs that merely differ.
    only_ours_failed += ours_failed;
    only_jinja2_failed += jinja2_failed;
    // Only the first ten differences are reported, which keeps a broken change from flooding the
    // log. The source is dumped as a JSON string, so newlines, tabs and quotes in it are visible.
    if (++differences <= 10)
      ADD_FAILURE() << c.name << c.ext << (c.site ? " (site settings)" : "") << ": " << nlohmann::json(c.source).dump()
                    << "\n--- ours\n" << ours << "\n--- Jinja2\n" << theirs;
  }
  // The tally is printed even when everything matches, so a run shows how many templates failed in
  // both engines.
  std::cout << table.size() << " templates: " << same << " same output, " << both_failed << " failed in both, "
            << differences << " different (" << only_ours_failed << " failed only here, " << only_jinja2_failed
            << " failed only in Jinja2)\n";
  // The test fails if any template differed, including those beyond the ten reported above.
  EXPECT_EQ(differences, 0u) << "of " << table.size() << " templates";
}

}  // namespace
