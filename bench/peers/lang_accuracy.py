#!/usr/bin/env python3
"""Scores language detectors on a labelled corpus ("CODE<TAB>TEXT" lines).

Usage: lang_accuracy.py CORPUS QEL_LANGDETECT TEXTCAT_CORPUS TEXTCAT_CONF FINGERPRINT_DIR
Prints, per detector, how many pages it named right, and the errors by language.
"""

import collections
import subprocess
import sys


def qel_answers(corpus, tool):
    answers = []
    for label, text in corpus:
        out = subprocess.run([tool, "--all"], input=text, capture_output=True, text=True).stdout
        answers.append(out.split()[0] if out else "none")
    return answers


def textcat_answers(corpus, tool, conf, fingerprints):
    lines = "".join(f"{label}\t{text}\n" for label, text in corpus)
    out = subprocess.run([tool, conf, fingerprints], input=lines, capture_output=True,
                         text=True).stdout
    return [line.split("\t")[1] for line in out.splitlines()]


def python_langdetect_answers(corpus):
    try:
        import langdetect
    except ImportError:
        return None
    langdetect.DetectorFactory.seed = 0
    names = {"zh-cn": "zh", "zh-tw": "zh", "no": "nb"}
    answers = []
    for _, text in corpus:
        try:
            code = langdetect.detect(text)
        except langdetect.lang_detect_exception.LangDetectException:
            code = "none"
        answers.append(names.get(code, code))
    return answers


def report(name, corpus, answers):
    right = sum(1 for (label, _), answer in zip(corpus, answers) if label == answer)
    misses = collections.Counter(f"{label}->{answer}" for (label, _), answer in zip(corpus, answers)
                                 if label != answer)
    print(f"{name}: {right} of {len(corpus)} right ({100 * right / len(corpus):.1f}%)")
    if misses:
        print("  misses: " + ", ".join(f"{k} x{v}" for k, v in misses.most_common()))


def main():
    corpus_file, qel_tool, textcat_tool, conf, fingerprints = sys.argv[1:6]
    with open(corpus_file, encoding="utf-8") as f:
        corpus = [tuple(line.rstrip("\n").split("\t", 1)) for line in f if "\t" in line]
    report("qel langdetect", corpus, qel_answers(corpus, qel_tool))
    report("libexttextcat", corpus, textcat_answers(corpus, textcat_tool, conf, fingerprints))
    answers = python_langdetect_answers(corpus)
    if answers is not None:
        report("python3-langdetect", corpus, answers)


if __name__ == "__main__":
    main()
