#!/usr/bin/env python3
"""Integrity test of a built ciku.db: usage test_ciku.py <path to ciku.db> <Unihan folder>.

Checks what the engine relies on: every key splits into the engine's syllables
and jp holds the initials of the word's syllables, the tables hold the expected words,
no syllable's first page holds a traditional or variant form, the t9 table matches the keys, the list tables are empty with the user
database's columns, the file uses a rollback journal, and every statement the
engine runs on these tables is served by an index (the wide ranges of a short
typed prefix by one that holds every column they read).
"""

import functools
import os
import re
import sqlite3
import sys
import unittest

import build_ciku

HERE = os.path.dirname(os.path.abspath(__file__))
SYLLABLE_LIST = os.path.join(HERE, "..", "engine", "src", "syllable", "syllable_list.inc")
DB_PATH = None
UNIHAN_DIR = None
# The largest candidate page the text service shows.
LARGEST_PAGE = 9

T9_KEYPAD = dict(zip("abcdefghijklmnopqrstuvwxyz", "22233344455566677778889999"))


def engine_syllables():
    """The engine's syllable table: the list's syllables, longest first, ties in list order."""
    with open(SYLLABLE_LIST, encoding="utf-8") as f:
        body = re.search(r'R"\((.*?)\)"', f.read(), re.S).group(1)
    return sorted(body.split(), key=len, reverse=True)


class ExactSegmentation:
    """The engine's exact segmentation, walked over its longest-first syllable list."""

    def __init__(self, syllables):
        self.syllables = syllables
        self.by_first = {}
        for s in syllables:  # keeps the longest-first order within each first letter
            self.by_first.setdefault(s[0], []).append(s)

    def split(self, text):
        n = len(text)
        reachable = [False] * (n + 1)
        reachable[n] = True
        for p in range(n - 1, -1, -1):
            for s in self.by_first.get(text[p], ()):
                if text.startswith(s, p) and reachable[p + len(s)]:
                    reachable[p] = True
                    break
        if not reachable[0]:
            return None
        pieces, p = [], 0
        while p < n:
            s = next(s for s in self.by_first[text[p]] if text.startswith(s, p) and reachable[p + len(s)])
            pieces.append(s)
            p += len(s)
        return pieces

    def has_split_with_initials(self, text, initials):
        """Whether text splits into syllables whose first letters spell initials."""
        @functools.lru_cache(maxsize=None)
        def fits(p, i):
            if p == len(text) or i == len(initials):
                return p == len(text) and i == len(initials)
            return any(s[0] == initials[i] and text.startswith(s, p) and fits(p + len(s), i + 1)
                       for s in self.by_first.get(text[p], ()))
        return fits(0, 0)


# Every statement the engine runs on the dictionary's lexicon tables.
ENGINE_STATEMENTS = [
    "SELECT value, weight FROM phrase WHERE key=?1 ORDER BY weight DESC LIMIT ?2",
    "SELECT value, weight FROM phrase WHERE jp=?1 ORDER BY weight DESC LIMIT ?2",
    "SELECT value, weight FROM pinyin WHERE key=?1 AND LENGTH(value)=1 ORDER BY weight DESC LIMIT ?2",
    "SELECT value, weight FROM pinyin WHERE jp=?1 AND LENGTH(value)=1 ORDER BY weight DESC LIMIT ?2",
    "SELECT value, weight FROM phrase WHERE key >= ?1 AND key < ?2 ORDER BY weight DESC LIMIT ?3",
    "SELECT value, weight FROM pinyin WHERE key >= ?1 AND key < ?2 AND LENGTH(value)=1 "
    "ORDER BY weight DESC LIMIT ?3",
    "SELECT value, key, weight FROM phrase              WHERE substr(key,-3) = ?1 AND jp >= ?2 AND jp < ?3 "
    "AND length(jp) = ?4              ORDER BY weight DESC LIMIT ?5",
    "SELECT value, key, weight FROM phrase              WHERE jp >= ?1 AND jp < ?2 AND length(jp) = ?3"
    "              ORDER BY weight DESC LIMIT ?4",
    "SELECT value, weight FROM wubi86 WHERE key=?1 ORDER BY weight DESC LIMIT ?2",
    "SELECT value, weight FROM t9 WHERE t9=?1 ORDER BY weight DESC LIMIT ?2",
    "SELECT value, weight FROM t9 WHERE t9 >= ?1 AND t9 < ?2 ORDER BY weight DESC LIMIT ?3",
    "SELECT MAX(weight) FROM phrase WHERE key=?1",
    "SELECT key, value, weight FROM phrase WHERE key >= ?1 AND key < ?2              "
    "ORDER BY weight DESC LIMIT ?3 OFFSET ?4",
    "SELECT key, value, weight FROM phrase WHERE value >= ?1 AND value < ?2              "
    "ORDER BY weight DESC LIMIT ?3 OFFSET ?4",
    "SELECT COUNT(*) FROM phrase WHERE key >= ?1 AND key < ?2",
    "SELECT COUNT(*) FROM phrase WHERE value >= ?1 AND value < ?2",
    "SELECT key FROM pinyin WHERE value=?1 ORDER BY weight DESC LIMIT 1",
    "SELECT 1 FROM phrase WHERE key=?1 AND value=?2",
    "UPDATE phrase SET weight=?1, jp=?2 WHERE key=?3 AND value=?4",
    "DELETE FROM phrase WHERE key=?1 AND value=?2",
]

# Whole-table statements of the dictionary browser: walked in weight order so a
# page stops after LIMIT + OFFSET rows instead of sorting the whole table.
WIDE_RANGE_STATEMENTS = [ENGINE_STATEMENTS[4], ENGINE_STATEMENTS[6], ENGINE_STATEMENTS[7]]

BROWSE_STATEMENTS = [
    "SELECT key, value, weight FROM phrase ORDER BY weight DESC LIMIT ?1 OFFSET ?2",
    "SELECT COUNT(*) FROM phrase",
]


def query_plan(db, statement):
    params = [None] * len(set(re.findall(r"\?\d+", statement)))
    return [row[3] for row in db.execute("EXPLAIN QUERY PLAN " + statement, params)]


class CikuTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not os.path.isfile(DB_PATH):
            raise FileNotFoundError(f"{DB_PATH} does not exist")
        cls.db = sqlite3.connect(f"file:{DB_PATH}?mode=ro", uri=True)
        cls.segmentation = ExactSegmentation(engine_syllables())

    @classmethod
    def tearDownClass(cls):
        cls.db.close()

    def rows(self, sql, *params):
        return self.db.execute(sql, params).fetchall()

    def test_database_is_sound_and_uses_a_rollback_journal(self):
        self.assertEqual(self.rows("PRAGMA quick_check"), [("ok",)])
        self.assertEqual(self.rows("PRAGMA journal_mode"), [("delete",)])
        self.assertGreater(self.rows("SELECT COUNT(*) FROM sqlite_stat1")[0][0], 0, "ANALYZE has not run")

    def test_every_key_splits_into_syllables_and_jp_holds_initials_of_a_split(self):
        # jp follows the word's written syllables, which for some keys is not the
        # engine's own split (可能 keneng: ke + neng, where the engine reads ken + eng;
        # 西安 xian: xi + an); it must still be the initials of some split into
        # syllables. Such words are real (about 0.8% of libime's dictionary's words
        # are written so): the bound is 1% of a table's rows, so a source that
        # respells syllables wholesale is still caught.
        for table in ("phrase", "pinyin"):
            bad, differing = [], 0
            rows = self.rows(f"SELECT key, value, jp FROM {table}")
            for key, value, jp in rows:
                pieces = self.segmentation.split(key)
                if pieces is None or not self.segmentation.has_split_with_initials(key, jp):
                    bad.append((key, value, jp, pieces))
                elif jp != "".join(p[0] for p in pieces):
                    differing += 1
            self.assertEqual(bad[:10], [], f"{table}: {len(bad)} rows with a bad key or jp")
            self.assertLess(differing, len(rows) // 100, f"{table}: jp too often differs from the engine's split")

    def test_rows_are_well_formed_and_unique(self):
        cases = [
            ("phrase", "key, value", "LENGTH(value) < 2"),
            ("pinyin", "key, value", "LENGTH(value) != 1"),
            ("t9", "t9, value", "t9 = '' OR t9 GLOB '*[^2-9]*'"),
            ("wubi86", "key, value", "key = '' OR key GLOB '*[^a-z]*'"),
        ]
        for table, pair, malformed in cases:
            with self.subTest(table=table):
                self.assertGreater(self.rows(f"SELECT COUNT(*) FROM {table}")[0][0], 0)
                self.assertEqual(self.rows(
                    f"SELECT COUNT(*) FROM {table} WHERE {malformed} OR typeof(value) != 'text' "
                    f"OR value = '' OR typeof(weight) != 'integer'")[0][0], 0)
                self.assertEqual(self.rows(
                    f"SELECT {pair}, COUNT(*) FROM {table} GROUP BY {pair} HAVING COUNT(*) > 1 LIMIT 5"), [])

    def test_known_words_and_characters(self):
        cases = [
            ("phrase", "你好", "nihao", "nh"),
            ("phrase", "中国", "zhongguo", "zg"),
            ("phrase", "我们", "women", "wm"),
            ("phrase", "中国人", "zhongguoren", "zgr"),
            ("phrase", "可能", "keneng", "kn"),  # the engine splits keneng as ken + eng
            ("phrase", "西安", "xian", "xa"),
            ("pinyin", "你", "ni", "n"),
            ("pinyin", "中", "zhong", "z"),
            ("pinyin", "行", "hang", "h"),
            ("pinyin", "行", "xing", "x"),
            ("pinyin", "绿", "lv", "l"),  # ü written v
            ("pinyin", "略", "lve", "l"),  # Rime's lue, spelled as the engine's table does
            # Characters of the general standard table that are also the
            # traditional form of another (甯 of 宁, 於 of 于), and words of them.
            ("pinyin", "甯", "ning", "n"),
            ("pinyin", "昇", "sheng", "s"),
            ("pinyin", "吒", "zha", "z"),
            ("pinyin", "薹", "tai", "t"),
            ("pinyin", "氾", "fan", "f"),
            ("pinyin", "於", "yu", "y"),
            ("phrase", "毕昇", "bisheng", "bs"),
            ("phrase", "芸薹", "yuntai", "yt"),
        ]
        for table, value, key, jp in cases:
            with self.subTest(value=value):
                self.assertEqual(self.rows(f"SELECT jp FROM {table} WHERE key=? AND value=?", key, value), [(jp,)])
        self.assertEqual(self.rows("SELECT key FROM pinyin WHERE value=?1 ORDER BY weight DESC LIMIT 1", "中"),
                         [("zhong",)])

    def test_variant_forms_stand_aside_for_their_standard_form(self):
        # Traditional and variant forms beside the standard simplified form of
        # the same key are left out; standard characters that merely have a
        # variant relation to another (巍 and 魏, 黏 and 粘) stay.
        cases = [
            ("phrase", "shenme", ["什麼", "什麽"], ["什么", "甚么"]),
            ("pinyin", "nv", ["釹"], ["女", "钕"]),
            ("pinyin", "lve", ["畧", "鋝"], ["略", "锊"]),
            ("pinyin", "ruan", ["軟"], ["软"]),
            ("pinyin", "keng", ["脛"], ["坑"]),  # 胫 reads jing
            ("pinyin", "wai", ["喎", "咼"], ["外", "歪"]),
            ("pinyin", "ri", ["馹"], ["日", "驲"]),  # the dictionary had no 驲: it takes the reading
            ("pinyin", "zun", ["鐏"], ["尊"]),
            ("pinyin", "wei", [], ["巍", "魏"]),
            ("pinyin", "nian", [], ["黏", "粘"]),
        ]
        for table, key, absent, present in cases:
            with self.subTest(key=key):
                values = {v for (v,) in self.rows(f"SELECT value FROM {table} WHERE key=?", key)}
                self.assertEqual(values & set(absent), set())
                self.assertEqual(values & set(present), set(present))

    def test_no_first_page_of_a_syllable_holds_a_traditional_or_variant_form(self):
        # A traditional or variant form: a character outside the table of general
        # standard characters that Unihan simplifies, or whose semantic or Z
        # variant is in the table. The first page of a syllable is its best
        # characters, read by the engine's statement.
        fields = build_ciku.unihan_fields(os.path.join(UNIHAN_DIR, "Unihan_Variants.txt.bz2"),
                                          ("kSimplifiedVariant", "kSemanticVariant", "kZVariant"))
        standard = build_ciku.general_standard_table(UNIHAN_DIR)
        linked = {field: {char: {chr(int(t.split("<")[0][2:], 16)) for t in value.split()}
                          for char, value in pairs} for field, pairs in fields.items()}
        variant_forms = {char for field, table in linked.items() for char, others in table.items()
                         if char not in standard and (field == "kSimplifiedVariant" or others & standard)}
        offenders = {}
        for syllable in engine_syllables():
            page = self.rows(ENGINE_STATEMENTS[2], syllable, LARGEST_PAGE)
            found = [value for value, _ in page if value in variant_forms]
            if found:
                offenders[syllable] = found
        self.assertEqual(offenders, {})

    def test_t9_holds_the_keypad_digits_of_every_key(self):
        expected = {}
        for table in ("phrase", "pinyin"):
            for key, value, weight in self.rows(f"SELECT key, value, weight FROM {table}"):
                digits = "".join(T9_KEYPAD[c] for c in key)
                expected[(digits, value)] = max(weight, expected.get((digits, value), weight))
        actual = {(t9, value): weight for t9, value, weight in self.rows("SELECT t9, value, weight FROM t9")}
        self.assertEqual(len(actual), len(expected))
        self.assertEqual(actual, expected)
        self.assertIn(("你",), self.rows("SELECT value FROM t9 WHERE t9='64'"))
        self.assertIn(("你好",), self.rows("SELECT value FROM t9 WHERE t9='64426'"))

    def test_wubi_codes(self):
        for value, code in (("工", "a"), ("中", "k"), ("中国", "khlg")):
            with self.subTest(value=value):
                self.assertIn((value,), self.rows("SELECT value FROM wubi86 WHERE key=?", code))

    def test_list_tables_are_empty_with_the_user_database_columns(self):
        # (name, type, notnull, default, pk) of value TEXT PRIMARY KEY, reason TEXT,
        # added_at TEXT DEFAULT (datetime('now'))
        columns = [("value", "TEXT", 0, None, 1), ("reason", "TEXT", 0, None, 0),
                   ("added_at", "TEXT", 0, "datetime('now')", 0)]
        for table in ("word_blacklist", "word_whitelist"):
            with self.subTest(table=table):
                info = [tuple(row[1:]) for row in self.rows(f"PRAGMA table_info({table})")]
                self.assertEqual(info, columns)
                self.assertEqual(self.rows(f"SELECT COUNT(*) FROM {table}"), [(0,)])

    def test_loading_finds_nothing_to_write(self):
        # The engine respells lue/nue keys of a dictionary that lacks this
        # record, at every query; this build spells them as it does already.
        self.assertEqual(self.rows("SELECT value FROM meta WHERE key = ?",
                                   "keys spelled as the lookups spell them (lve, nve)"), [("build_ciku.py",)])

    def test_engine_statements_are_index_searches(self):
        for statement in ENGINE_STATEMENTS:
            with self.subTest(statement=statement):
                plan = query_plan(self.db, statement)
                self.assertTrue(plan and plan[0].startswith("SEARCH ") and
                                (" INDEX " in plan[0] or " PRIMARY KEY " in plan[0]), plan)
                self.assertFalse([step for step in plan if step.startswith("SCAN")], plan)
        # The wide ranges of a short typed prefix are read from the index alone.
        for statement in WIDE_RANGE_STATEMENTS:
            with self.subTest(statement=statement):
                self.assertIn(" COVERING INDEX ", query_plan(self.db, statement)[0])
        for statement in BROWSE_STATEMENTS:
            with self.subTest(statement=statement):
                plan = query_plan(self.db, statement)
                self.assertTrue(plan and " INDEX " in plan[0], plan)
                self.assertNotIn("USE TEMP B-TREE FOR ORDER BY", plan)


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit("usage: test_ciku.py <ciku.db> <Unihan folder> [unittest options]")
    DB_PATH = sys.argv.pop(1)
    UNIHAN_DIR = sys.argv.pop(1)
    unittest.main()
