#!/usr/bin/env python3
"""Builds the dictionary database ciku.db from Debian's Rime data and word lists.

Sources: pinyin_simp.dict.yaml (words with space-separated pinyin and a
frequency), wubi86.dict.yaml (Wubi 86 codes) and, when given, the words of
libime's pinyin dictionary weighted by three general corpora (jieba's word list,
Rime's essay and libime's language model; see corpus_weights.py). Keys use only the syllables of
the engine's own syllable list, read from syllable_list.inc so that the engine
and the dictionary can never disagree about what a syllable is.

The output is written to a temporary file beside --out and renamed over it at
the end, so a failed build never leaves a half-written dictionary behind.
Python standard library only; the corpora are read through Debian's tools
(opencc, libime_pinyindict) and the lm_unigram helper built beside ciku.db.

A traditional or variant form whose standard simplified form is stored under
the same key is left out (什麼 beside 什么, 軟 beside 软, 畧 beside 略): the
simplified list would show it among the first candidates, and the traditional
mode converts the simplified form anyway. A single character of that kind is
left out also when its standard form is stored under another key only (脛 keng
beside 胫 jing), and stands aside for its standard form under its own key when
the dictionary lacks that form (驲 in place of 馹 ri, 𨱔 of 鐏 zun); one whose
only simplified form lies outside the table too (喎, simplified 㖞) is left out. Standard forms
are OpenCC's t2s conversion and, for single characters, Unihan's simplified
variant and the semantic or Z variants inside the table of general standard
characters (Unihan kTGH). A character of that table is never left out (甯 ning
beside 宁, 於 yu beside 于), nor a word of such characters that OpenCC itself
writes so (毕昇 beside 毕升, where 什麽 beside 什么 goes).
"""

import argparse
import bz2
import functools
import os
import re
import sqlite3
import subprocess
import sys
import time

import corpus_weights

# Rime writes ü as u after l and n when an e follows (lue, nue); the engine's
# table spells those syllables with v, like lv and nv.
SYLLABLE_SPELLINGS = {"lue": "lve", "nue": "nve", "lüe": "lve", "nüe": "nve", "lü": "lv", "nü": "nv"}

T9_KEYPAD = {c: d for d, letters in
             (("2", "abc"), ("3", "def"), ("4", "ghi"), ("5", "jkl"),
              ("6", "mno"), ("7", "pqrs"), ("8", "tuv"), ("9", "wxyz"))
             for c in letters}

# The list tables carry exactly the column definitions of the user database's.
LIST_COLUMNS = "value TEXT PRIMARY KEY, reason TEXT, added_at TEXT DEFAULT (datetime('now'))"

SCHEMA = f"""
CREATE TABLE phrase (key TEXT, value TEXT, weight INTEGER, jp TEXT);
CREATE TABLE pinyin (key TEXT, value TEXT, weight INTEGER, jp TEXT);
CREATE TABLE t9 (t9 TEXT, weight INTEGER, value TEXT, PRIMARY KEY (t9, weight, value)) WITHOUT ROWID;
CREATE TABLE wubi86 (key TEXT, weight INTEGER, value TEXT, PRIMARY KEY (key, weight, value)) WITHOUT ROWID;
CREATE TABLE word_blacklist ({LIST_COLUMNS});
CREATE TABLE word_whitelist ({LIST_COLUMNS});
CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT);
"""

# What the engine would otherwise do to the file when it loads it: the keys
# are spelled as its lookups spell them (lve, nve) already. A fixed value keeps
# the file the same from build to build.
META_ROWS = (("keys spelled as the lookups spell them (lve, nve)", "build_ciku.py"),)

# Every lookup of the engine is an equality or a range on the first column,
# ordered by weight: (column, weight) lets SQLite find the rows and read them
# in order without sorting. phrase(weight) serves the unfiltered paged browse.
# t9 and wubi86, which the engine never edits, are stored in that order
# (WITHOUT ROWID; the build writes one row per code and word), which saves a
# second copy of them; their columns stand in key order (older SQLite's
# quick_check misreads a WITHOUT ROWID table whose columns do not).
# The two phrase ranges that a typed prefix of two letters makes wide (all
# words under "sh", all two-character words with the initial z) read every row
# of the range before keeping the best: their indexes carry the columns the
# statements return, so SQLite never visits the table for them. The length(jp)
# index serves the first-letter-plus-tail completions, whose statements filter
# on that expression. Equal weights come out in the order the rowid indexes
# gave (ascending columns, rows inserted in word order).
INDEXES = """
CREATE INDEX phrase_key ON phrase (key, weight, value);
CREATE INDEX phrase_jp ON phrase (jp, weight);
CREATE INDEX phrase_jp_length ON phrase (length(jp), jp, weight, key, value);
CREATE INDEX phrase_value ON phrase (value, weight);
CREATE INDEX phrase_weight ON phrase (weight);
CREATE INDEX pinyin_key ON pinyin (key, weight);
CREATE INDEX pinyin_jp ON pinyin (jp, weight);
CREATE INDEX pinyin_value ON pinyin (value, weight);
"""


def read_syllables(inc_path):
    """The set of syllables of the engine's list (the body of the raw string literal)."""
    with open(inc_path, encoding="utf-8") as f:
        text = f.read()
    match = re.search(r'R"\((.*?)\)"', text, re.S)
    if not match:
        raise ValueError(f"{inc_path}: no raw string literal R\"(...)\" found")
    syllables = match.group(1).split()
    if not syllables or len(set(syllables)) != len(syllables):
        raise ValueError(f"{inc_path}: empty syllable list or a syllable listed twice")
    return frozenset(syllables)


@functools.lru_cache(maxsize=None)
def syllable_lengths(syllables):
    return sorted({len(s) for s in syllables}, reverse=True)


@functools.lru_cache(maxsize=None)
def segment(syllables, text):
    """The engine's exact segmentation: the leftmost-longest split that can still be completed.

    At one position at most one syllable of each length matches, so trying the
    lengths longest first finds the same syllable as the engine's walk over its
    longest-first list.
    """
    lengths = syllable_lengths(syllables)
    n = len(text)
    reachable = [False] * (n + 1)
    reachable[n] = True
    for p in range(n - 1, -1, -1):
        reachable[p] = any(reachable[p + k] and text[p:p + k] in syllables for k in lengths if p + k <= n)
    if not reachable[0]:
        return None
    pieces, p = [], 0
    while p < n:
        k = next(k for k in lengths if p + k <= n and reachable[p + k] and text[p:p + k] in syllables)
        pieces.append(text[p:p + k])
        p += k
    return tuple(pieces)


def dict_entries(path):
    """Yields (text, code, weight text) per entry of a Rime dictionary, None for a malformed line.

    The header runs up to the "..." line; its "columns:" list, when present,
    says where text, code and weight stand (default: text, code, weight).
    Lines starting with # are commented-out entries.
    """
    with open(path, encoding="utf-8") as f:
        header = []
        for line in f:
            if line.rstrip("\r\n") == "...":
                break
            header.append(line.rstrip("\r\n"))
        else:
            raise ValueError(f"{path}: no '...' line ends the header")
        columns = header_columns(header) or ["text", "code", "weight"]
        if "text" not in columns or "code" not in columns:
            raise ValueError(f"{path}: the columns list lacks text or code")
        i_text, i_code = columns.index("text"), columns.index("code")
        i_weight = columns.index("weight") if "weight" in columns else len(columns)
        for line in f:
            line = line.rstrip("\r\n")
            if not line or line.startswith("#"):
                continue
            fields = line.split("\t")
            if len(fields) <= max(i_text, i_code) or not fields[i_text] or not fields[i_code]:
                yield None
            else:
                yield fields[i_text], fields[i_code], fields[i_weight] if i_weight < len(fields) else ""


def header_columns(header):
    """The 'columns:' list of the YAML header, if it has one."""
    columns, inside = [], False
    for line in header:
        if line.startswith("columns:"):
            inside = True
        elif inside and line.lstrip().startswith("- "):
            columns.append(line.strip()[2:].strip())
        elif inside:
            break
    return columns


def parse_weight(text):
    """Frequencies are integers, with the odd decimal (rounded half up); absent is 0."""
    if not text:
        return 0
    try:
        return int(text)
    except ValueError:
        return int(float(text) + 0.5)


def keep_heaviest(table, key, weight, *extra):
    """Keeps one row per key: the one with the highest weight (the first among equals)."""
    if key not in table or weight > table[key][0]:
        table[key] = (weight, *extra)


def load_pinyin(path, syllables, stats):
    """Single characters and words: {(key, value): (weight, jp)}.

    key is the reading's syllables run together. jp holds the initials of the
    syllables as written, not of the engine's split of the key: for 可能 (ke neng)
    the engine splits keneng as ken + eng, yet the word must be found by kn.
    """
    chars, words = {}, {}
    for entry in dict_entries(path):
        if entry is None:
            stats["malformed"] += 1
            continue
        value, code, weight = entry
        reading = [SYLLABLE_SPELLINGS.get(s, s) for s in code.lower().split()]
        if reading != code.split():
            stats["respelled"] += 1
        if not reading or any(s not in syllables for s in reading):
            stats["dropped_syllable"] += 1
            continue
        key = "".join(reading)
        if segment(syllables, key) != tuple(reading):
            stats["resegmented"] += 1  # ke neng: the engine splits keneng as ken + eng
        jp = "".join(s[0] for s in reading)
        keep_heaviest(chars if len(value) == 1 else words, (key, value), parse_weight(weight), jp)
    return chars, words


def load_wubi(path, stats):
    codes = {}
    for entry in dict_entries(path):
        if entry is None:
            stats["wubi_malformed"] += 1
            continue
        value, code, weight = entry
        keep_heaviest(codes, (code, value), parse_weight(weight))
    return codes


def t9_rows(*tables):
    digits = {}
    for table in tables:
        for (key, value), (weight, _) in table.items():
            keep_heaviest(digits, ("".join(T9_KEYPAD[c] for c in key), value), weight)
    return digits


def ordered(table):
    """Rows by code, then weight (highest first), then value: a fixed insertion order."""
    return sorted(table.items(), key=lambda item: (item[0][0], -item[1][0], item[0][1]))


def run_batch(db, statements):
    """Runs each statement on its own (executescript would commit the open transaction)."""
    for statement in statements.split(";"):
        if statement.strip():
            db.execute(statement)


def unihan_fields(path, fields):
    """{field: [(character, value)]} for the given fields of a bzip2-compressed Unihan file."""
    found = {field: [] for field in fields}
    with bz2.open(path, "rt", encoding="utf-8") as f:
        for line in f:
            parts = line.rstrip("\n").split("\t")
            if len(parts) == 3 and parts[1] in found:
                found[parts[1]].append((chr(int(parts[0][2:], 16)), parts[2]))
    return found


def general_standard_table(unihan_dir):
    """The characters of the table of general standard characters (Unihan kTGH)."""
    return {c for c, _ in unihan_fields(os.path.join(unihan_dir, "Unihan_OtherMappings.txt.bz2"),
                                        ("kTGH",))["kTGH"]}


def standard_variants(unihan_dir, standard):
    """{character outside the general standard table: its simplified variants and its semantic and Z
    variants inside the table}, simplified variants first."""
    fields = unihan_fields(os.path.join(unihan_dir, "Unihan_Variants.txt.bz2"),
                           ("kSimplifiedVariant", "kSemanticVariant", "kZVariant"))
    variants = {}
    for field in ("kSimplifiedVariant", "kSemanticVariant", "kZVariant"):
        for char, value in fields[field]:
            if char in standard:
                continue
            for token in value.split():
                other = chr(int(token.split("<")[0][2:], 16))
                if other != char and (field == "kSimplifiedVariant" or other in standard):
                    variants.setdefault(char, []).append(other)
    return variants


def opencc_convert(opencc, config, values):
    """{value: OpenCC's conversion of it} for a list of one-line values."""
    converted = subprocess.run([opencc, "-c", config], input="\n".join(values) + "\n", check=True,
                               capture_output=True, text=True, encoding="utf-8").stdout.split("\n")
    if len(converted) < len(values):
        raise ValueError("opencc returned fewer lines than it was given")
    return dict(zip(values, converted))


def drop_variant_forms(tables, opencc, unihan_dir):
    """Leaves out traditional and variant forms beside their standard forms.

    tables is (chars, words). Returns (rows left out, characters replaced by their standard form).
    """
    chars, words = tables
    simplified = opencc_convert(opencc, "t2s.json", sorted({value for table in tables for _, value in table}))
    standard = general_standard_table(unihan_dir) if unihan_dir else None
    variants = standard_variants(unihan_dir, standard) if unihan_dir else {}
    # A word of standard characters is a variant spelling only when OpenCC
    # simplifies it and its own traditional form simplifies to the other word
    # too (什麽 → 什么, 由於 → 由于); 毕昇 (畢昇) and 芸薹 (蕓薹) come back as they are.
    respelled = [value for value, form in simplified.items() if form != value and len(value) > 1]
    traditional = opencc_convert(opencc, "s2t.json", respelled)
    round_trip = opencc_convert(opencc, "t2s.json", [traditional[value] for value in respelled])
    standard_words = {value for value in respelled if round_trip[traditional[value]] == value}

    def standard_forms(value):
        forms = [simplified[value]] + variants.get(value, [])
        return list(dict.fromkeys(form for form in forms if form != value))

    def standard_row(value):
        if standard is None or any(c not in standard for c in value):
            return False
        return len(value) == 1 or simplified[value] == value or value in standard_words

    dropped = 0
    for table in tables:
        doomed = [(key, value) for key, value in table
                  if not standard_row(value) and any((key, form) in table for form in standard_forms(value))]
        for row in doomed:
            del table[row]
        dropped += len(doomed)
    if standard is None:
        return dropped, 0

    # A single character that is still a traditional or variant form goes under
    # every key. When the dictionary lacks its standard form altogether, the
    # standard form inherits its readings, which would otherwise be lost.
    doomed = [row for row in chars if not standard_row(row[1]) and standard_forms(row[1])]
    stored = {value for _, value in chars} - {value for _, value in doomed}
    replaced = 0
    for key, value in doomed:
        weight, jp = chars.pop((key, value))
        dropped += 1
        if any(form in stored for form in standard_forms(value)):
            continue
        form = next((form for form in standard_forms(value) if form in standard), None)
        if form is not None:
            keep_heaviest(chars, (key, form), weight, jp)
            replaced += 1
    return dropped, replaced


def write_database(path, chars, words, t9, wubi):
    db = sqlite3.connect(path, isolation_level=None)
    try:
        db.execute("PRAGMA journal_mode=OFF")
        db.execute("PRAGMA synchronous=OFF")
        db.execute("BEGIN")
        run_batch(db, SCHEMA)
        for table, rows in (("phrase", words), ("pinyin", chars)):
            db.executemany(f"INSERT INTO {table} (key, value, weight, jp) VALUES (?, ?, ?, ?)",
                           ((k, v, w, jp) for (k, v), (w, jp) in ordered(rows)))
        db.executemany("INSERT INTO t9 (t9, value, weight) VALUES (?, ?, ?)",
                       ((k, v, w) for (k, v), (w,) in ordered(t9)))
        db.executemany("INSERT INTO wubi86 (key, value, weight) VALUES (?, ?, ?)",
                       ((k, v, w) for (k, v), (w,) in ordered(wubi)))
        db.executemany("INSERT INTO meta (key, value) VALUES (?, ?)", META_ROWS)
        run_batch(db, INDEXES)
        db.execute("COMMIT")
        db.execute("ANALYZE")
        db.execute("PRAGMA journal_mode=DELETE")
        db.execute("VACUUM")
        mode = db.execute("PRAGMA journal_mode").fetchone()[0]
        if mode != "delete":
            raise RuntimeError(f"journal mode is {mode}, not delete")
    finally:
        db.close()


def add_corpus_words(args, syllables, chars, words):
    """Adds libime's words that pinyin_simp lacks and pulls pinyin_simp's words toward the corpora.

    Returns (words added, words reweighted).
    """
    candidates = corpus_weights.libime_words(args.libime_dict, args.libime_pinyindict, SYLLABLE_SPELLINGS,
                                             syllables)
    jieba = corpus_weights.jieba_probabilities(args.jieba)
    essay = corpus_weights.essay_probabilities(args.essay, args.opencc)
    # The model's probabilities are normalised over every word any source knows.
    known = ({value for _, value in chars} | {value for _, value in words} |
             {value for _, value, _ in candidates} | jieba.keys() | essay.keys())
    lm = corpus_weights.lm_probabilities(known, args.lm_unigram, args.lm)
    added = corpus_weights.added_words(words, candidates, (jieba, essay, lm))
    pulled = corpus_weights.pull_toward_corpora(words, (essay, lm))
    words.update(added)
    return len(added), pulled


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--syllables", required=True, help="engine/src/syllable/syllable_list.inc")
    parser.add_argument("--pinyin", required=True, help="pinyin_simp.dict.yaml")
    parser.add_argument("--wubi", required=True, help="wubi86.dict.yaml")
    parser.add_argument("--out", required=True, help="ciku.db to write")
    corpus = parser.add_argument_group("added words (all or none)")
    corpus.add_argument("--libime-dict", help="libime's sc.dict")
    corpus.add_argument("--libime-pinyindict", help="libime_pinyindict, to dump it")
    corpus.add_argument("--jieba", help="jieba's dict.txt")
    corpus.add_argument("--essay", help="Rime's essay.txt")
    corpus.add_argument("--opencc", help="opencc, to read essay.txt in simplified characters")
    corpus.add_argument("--lm", help="libime's zh_CN.lm")
    corpus.add_argument("--lm-unigram", help="the lm_unigram helper")
    parser.add_argument("--unihan", help="folder of Unihan's bzip2 files, for the variant characters "
                        "(used with --opencc)")
    args = parser.parse_args(argv)
    corpus_args = (args.libime_dict, args.libime_pinyindict, args.jieba, args.essay, args.opencc, args.lm,
                   args.lm_unigram)
    if any(corpus_args) and not all(corpus_args):
        parser.error("the added-word sources go together: give all of them or none")

    started = time.monotonic()
    stats = dict.fromkeys(("malformed", "respelled", "dropped_syllable", "resegmented", "wubi_malformed"), 0)
    out = os.path.abspath(args.out)
    tmp = f"{out}.tmp{os.getpid()}"
    try:
        syllables = read_syllables(args.syllables)
        chars, words = load_pinyin(args.pinyin, syllables, stats)
        if all(corpus_args):
            stats["added"], stats["pulled"] = add_corpus_words(args, syllables, chars, words)
        if args.opencc:
            stats["variants"], stats["replaced"] = drop_variant_forms((chars, words), args.opencc, args.unihan)
        wubi = load_wubi(args.wubi, stats)
        t9 = t9_rows(chars, words)
        write_database(tmp, chars, words, t9, wubi)
        os.replace(tmp, out)
    except (OSError, ValueError, UnicodeError, sqlite3.Error, RuntimeError,
            subprocess.CalledProcessError) as error:
        print(f"ciku: build failed: {error}", file=sys.stderr)
        return 1
    finally:
        for leftover in (tmp, tmp + "-journal"):
            if os.path.exists(leftover):
                os.remove(leftover)

    print(f"ciku: {len(syllables)} syllables; phrase {len(words)}, pinyin {len(chars)}, "
          f"t9 {len(t9)}, wubi86 {len(wubi)} rows")
    print(f"ciku: pinyin entries dropped for a syllable outside the table: {stats['dropped_syllable']}; "
          f"respelled (ü as v): {stats['respelled']}; keys the engine splits otherwise "
          f"than written (kept, jp from the written syllables): {stats['resegmented']}; "
          f"malformed lines: pinyin {stats['malformed']}, wubi {stats['wubi_malformed']}")
    if "added" in stats:
        print(f"ciku: words added from libime's dictionary: {stats['added']}; "
              f"pinyin_simp words reweighted toward the corpora: {stats['pulled']}")
    if "variants" in stats:
        print(f"ciku: traditional and variant forms left out: {stats['variants']}, of which "
              f"{stats['replaced']} readings passed to the standard form")
    print(f"ciku: wrote {out} in {time.monotonic() - started:.2f} s")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
