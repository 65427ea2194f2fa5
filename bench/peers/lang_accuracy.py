#!/usr/bin/env python3
"""Measures page-language guessing end to end, beside its peers, on the held-out corpus.

Usage: lang_accuracy.py CORPUS QEL TEXTCAT_CORPUS FINGERPRINT_DIR RELATIVES WORK_DIR [LANGUAGES]

CORPUS is tools/lang-corpus/make-corpus.py's output (only its held-out "test" texts are used),
RELATIVES tools/lang-corpus/relatives.txt. Every text is tried with its language and one
unrelated language allowed (English, or German for English texts), and, when it has close
relatives, again with its language and all of them allowed. Each detector answers or not:
  qel                 end to end: one project per allowed set (autodetect-lang lists the set, the
                      site's own lang names no detector language), every text a page, built with
                      `qel build` and a template that writes the page's lang;
  python3-langdetect  the most probable language when its probability is above 0.9, with the
                      prior limited to the allowed languages it knows (seed 0);
  libexttextcat       its answer when it is a single language, with only the fingerprints of the
                      allowed languages loaded.
Prints, per length, right / wrong / none in per cent of the texts, for groups of languages, and
with LANGUAGES (codes separated by commas) for each of those languages alone as well; Serbian texts
from sr@latin documents count as Serbian in Latin letters there.
"""

import collections
import os
import re
import subprocess
import sys
from pathlib import Path

LENGTHS = (20, 40, 80, 150, 300)
UNSPACED = {"th", "km", "my"}
CJK = {"zh", "ja", "ko"}
# libexttextcat's fingerprints of languages written in two scripts, or named otherwise.
TEXTCAT_FILES = {"sr": ["sr-Cyrl", "sr-Latn"], "zh": ["zh-Hans", "zh-Hant"], "az": ["az", "az-Cyrl"],
                 "uz": ["uz", "uz-Cyrl"]}
LANGDETECT_CODES = {"zh": ["zh-cn", "zh-tw"], "nb": ["no"]}
NO_LANGUAGE = "x-none"


def read_corpus(path):
    texts = []
    for line in Path(path).read_text(encoding="utf-8").splitlines():
        part, language, words, source, text = line.split("\t", 4)
        if part == "test":
            texts.append((language, int(words), text, source))
    return texts


def read_groups(path):
    groups = []
    for line in Path(path).read_text().splitlines():
        words = line.split("#", 1)[0].split()
        if len(words) > 1:
            groups.append(words)
    return groups


def cases(texts, groups):
    """(row, text index, allowed languages) for every trial."""
    for index, (language, *_) in enumerate(texts):
        row = "cjk" if language in CJK else "unspaced" if language in UNSPACED else \
              "english" if language == "en" else "spaced"
        yield row, index, (language, "de" if language == "en" else "en")
        relatives = sorted({code for group in groups if language in group for code in group})
        if relatives:
            yield "relatives", index, tuple(relatives)


def by_allowed_set(trials):
    """[(allowed languages, [(trial, text index), ...]), ...], in a fixed order."""
    by_set = collections.defaultdict(list)
    for trial, (_, index, allowed) in enumerate(trials):
        by_set[tuple(sorted(allowed))].append((trial, index))
    return sorted(by_set.items())


def qel_answers(trials, texts, qel, work):
    """Answers of `qel build`, per trial."""
    answers = {}
    for number, (allowed, members) in enumerate(by_allowed_set(trials)):
        project = Path(work) / f"site-{number}"
        subprocess.run(["rm", "-rf", str(project)], check=True)
        (project / "templates").mkdir(parents=True)
        codes = ", ".join(f'"{code}"' for code in allowed)
        (project / "qel.toml").write_text(f'title = "Languages"\nlang = "{NO_LANGUAGE}"\n'
                                          f"autodetect-lang = [{codes}]\n")
        (project / "templates/page.html").write_text("{{ page.lang }}\n")
        for trial, index in members:
            page = project / "content" / f"p{trial}"
            page.mkdir(parents=True)
            (page / "index.md").write_text(f'+++\ntitle = "p{trial}"\n+++\n{texts[index][2]}\n', encoding="utf-8")
        subprocess.run([qel, "build"], cwd=project, capture_output=True, check=False)
        for trial, _ in members:
            output = project / "public" / f"p{trial}" / "index.html"
            answer = output.read_text().strip() if output.exists() else "failed"
            answers[trial] = None if answer == NO_LANGUAGE else answer
    return [answers[trial] for trial in range(len(trials))]


def langdetect_answers(trials, texts):
    try:
        import langdetect
        from langdetect import DetectorFactory
        from langdetect.detector_factory import init_factory
    except ImportError:
        return None
    DetectorFactory.seed = 0
    init_factory()
    factory = langdetect.detector_factory._factory
    known = set(factory.get_lang_list())
    back = {name: code for code, names in LANGDETECT_CODES.items() for name in names}
    answers = []
    for _, index, allowed in trials:
        prior = {name: 1.0 for code in allowed for name in LANGDETECT_CODES.get(code, [code]) if name in known}
        detector = factory.create()
        detector.set_prior_map(prior)
        detector.append(texts[index][2])
        try:
            best = detector.get_probabilities()[0]
            answers.append(back.get(best.lang, best.lang) if best.prob > 0.9 else None)
        except langdetect.lang_detect_exception.LangDetectException:
            answers.append(None)
    return answers


def textcat_answers(trials, texts, tool, fingerprints, work):
    answers = {}
    for number, (allowed, members) in enumerate(by_allowed_set(trials)):
        conf = Path(work) / f"textcat-{number}.conf"
        lines = [f"{name}.lm {code}" for code in allowed for name in TEXTCAT_FILES.get(code, [code])
                 if (Path(fingerprints) / f"{name}.lm").exists()]
        conf.write_text("\n".join(lines) + "\n")
        corpus = "".join(f"{trial}\t{texts[index][2]}\n" for trial, index in members)
        out = subprocess.run([tool, str(conf), fingerprints + "/"], input=corpus, capture_output=True,
                             text=True, check=False).stdout
        for line in out.splitlines():
            trial, answer = line.split("\t", 1)
            single = re.fullmatch(r"\[([^\]]+)\]", answer)
            answers[int(trial)] = single.group(1) if single else None
    return [answers.get(trial) for trial in range(len(trials))]


def table(title, trials, texts, results):
    print(f"\n{title}: right / wrong / none, % of texts")
    names = list(results)
    print("| words | " + " | ".join(names) + " |")
    print("|---|" + "---|" * len(names))
    for words in LENGTHS:
        picked = [t for t, (_, index, _) in enumerate(trials) if texts[index][1] == words]
        if not picked:
            continue
        cells = []
        for name in names:
            answers = results[name]
            right = sum(1 for t in picked if answers[t] == texts[trials[t][1]][0])
            none = sum(1 for t in picked if answers[t] is None)
            wrong = len(picked) - right - none
            cells.append(f"{100 * right / len(picked):.1f} / {100 * wrong / len(picked):.1f} / "
                         f"{100 * none / len(picked):.1f}")
        print(f"| {words} ({len(picked)}) | " + " | ".join(cells) + " |")


def variant(text):
    """The text's language, and its script where the language has two."""
    return text[0] + (" in Latin letters" if "@latin/" in text[3] else "")


def main():
    corpus, qel, textcat, fingerprints, relatives, work = sys.argv[1:7]
    alone = sys.argv[7].split(",") if len(sys.argv) > 7 else []
    texts = read_corpus(corpus)
    trials = list(cases(texts, read_groups(relatives)))
    results = {"qel end to end": qel_answers(trials, texts, qel, work)}
    answers = langdetect_answers(trials, texts)
    if answers is not None:
        results["python3-langdetect, probability > 0.9"] = answers
    results["libexttextcat, single answer"] = textcat_answers(trials, texts, textcat, fingerprints, work)
    known_to_all = None
    if answers is not None:
        import langdetect.detector_factory as factory
        names = set(factory._factory.get_lang_list())
        known_to_all = {code for code in {t[0] for t in texts}
                        if all(n in names for n in LANGDETECT_CODES.get(code, [code]))
                        and all((Path(fingerprints) / f"{n}.lm").exists() for n in TEXTCAT_FILES.get(code, [code]))}

    def rows(name, languages=None):
        picked = [t for t, (row, index, _) in enumerate(trials)
                  if row == name and (languages is None or texts[index][0] in languages)]
        return [trials[t] for t in picked], {k: [v[t] for t in picked] for k, v in results.items()}

    print(f"{len(texts)} held-out texts in {len({t[0] for t in texts})} languages, {len(trials)} trials")
    for title, name, languages in [
            ("Pages written with spaces, not English, with one unrelated language allowed", "spaced", None),
            ("The same, only languages that all three detectors know", "spaced", known_to_all),
            ("English, with German allowed", "english", None),
            ("Thai, Khmer and Burmese (no spaces between words)", "unspaced", None),
            ("Chinese, Japanese and Korean (two Han or kana characters count as a word)", "cjk", None),
            ("With every close relative allowed", "relatives", None)]:
        if languages is None and title.startswith("The same"):
            continue
        picked_trials, picked_results = rows(name, languages)
        table(title, picked_trials, texts, picked_results)
    for name in sorted({variant(text) for text in texts if text[0] in alone}):
        for title, kinds in [("with one unrelated language allowed", {"spaced", "english", "unspaced", "cjk"}),
                             ("with its close relatives allowed", {"relatives"})]:
            picked = [t for t, (row, index, _) in enumerate(trials) if row in kinds and variant(texts[index]) == name]
            table(f"{name}, {title}", [trials[t] for t in picked], texts,
                  {k: [v[t] for t in picked] for k, v in results.items()})


if __name__ == "__main__":
    main()
