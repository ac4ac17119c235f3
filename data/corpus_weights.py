"""Word frequencies from general corpora, and the words ciku.db adds to pinyin_simp.

pinyin_simp's single characters keep their own weights (corpus counts of single
characters depend on how each corpus splits words: 个 loses to 各, 的 to 得).
What the corpora add:
- multi-character words of libime's dictionary (readings from that dictionary)
  that pinyin_simp lacks, weighted by the mean of the corpora's probabilities,
  put on pinyin_simp's scale;
- a light pull of pinyin_simp's own multi-character weights toward the corpora
  (a fifth of the way, in log space), from the corpora that are not the source of
  the general-words check set (essay and the language model, not jieba).
The factors were chosen by measuring conversion on the check sets in
data/conversion (see README: bench_conversion).
"""

import collections
import math
import os
import statistics
import subprocess
import tempfile

# Added words' weight relative to the median ratio between pinyin_simp's weights
# and the corpora's probabilities over the words both hold.
ADDED_WORD_SCALE = 0.5
# Share of log weight taken from the corpora for pinyin_simp's own words.
CORPUS_PULL = 0.2


def read_counts(lines, separator):
    """{word: probability} from 'word<sep>count...' lines (counts of one word summed)."""
    counts = collections.Counter()
    for line in lines:
        fields = line.rstrip("\r\n").split(separator)
        if len(fields) < 2 or not fields[0]:
            continue
        try:
            counts[fields[0]] += float(fields[1])
        except ValueError:
            continue
    total = sum(counts.values())
    if total <= 0:
        raise ValueError("a corpus holds no counts")
    return {w: c / total for w, c in counts.items()}


def jieba_probabilities(path):
    with open(path, encoding="utf-8") as f:
        return read_counts(f, " ")


def essay_probabilities(path, opencc):
    """essay.txt is in traditional characters: converted to simplified first."""
    result = subprocess.run([opencc, "-c", "t2s.json", "-i", path], check=True,
                            capture_output=True, text=True, encoding="utf-8")
    return read_counts(result.stdout.splitlines(), "\t")


def lm_probabilities(words, lm_unigram, model):
    """Unigram probabilities of the language model, normalised over the given words."""
    result = subprocess.run([lm_unigram, model], input="\n".join(sorted(words)) + "\n", check=True,
                            capture_output=True, text=True, encoding="utf-8")
    scores = {}
    for line in result.stdout.splitlines():
        word, _, score = line.partition("\t")
        scores[word] = 10.0 ** float(score)
    total = sum(scores.values())
    if total <= 0:
        raise ValueError("the language model knows none of the words")
    return {w: p / total for w, p in scores.items()}


def libime_words(dict_path, pinyindict, respell, syllables):
    """(key, value, jp) of the multi-character words of a libime pinyin dictionary.

    The binary dictionary is dumped to text ("word pin'yin weight" lines) by
    libime's own tool; words with a syllable outside the engine's table are left out.
    """
    with tempfile.TemporaryDirectory() as tmp:
        text = os.path.join(tmp, "dict.txt")
        subprocess.run([pinyindict, "-d", dict_path, text], check=True, capture_output=True)
        with open(text, encoding="utf-8") as f:
            lines = f.read().splitlines()
    out = []
    for line in lines:
        fields = line.split(" ")
        if len(fields) < 2 or len(fields[0]) < 2:
            continue
        reading = [respell.get(s, s) for s in fields[1].split("'")]
        if all(s in syllables for s in reading):
            out.append(("".join(reading), fields[0], "".join(s[0] for s in reading)))
    return out


def mean_probability(corpora, word):
    return sum(c.get(word, 0.0) for c in corpora) / len(corpora)


def scale_to(words, corpora):
    """Median of pinyin_simp weight / corpus probability over the words both know."""
    best = {}
    for (_, value), (weight, _) in words.items():
        best[value] = max(weight, best.get(value, 0))
    ratios = [w / p for v, w in best.items() if w > 0 and (p := mean_probability(corpora, v)) > 0]
    if not ratios:
        raise ValueError("the corpora share no word with the dictionary")
    return statistics.median(ratios)


def pull_toward_corpora(words, corpora):
    """Moves each multi-character weight a share of the way toward the corpora (log space).

    Returns how many weights it moved."""
    scale = scale_to(words, corpora)
    moved = 0
    for entry, (weight, jp) in words.items():
        p = mean_probability(corpora, entry[1])
        if p > 0:
            pulled = (1 - CORPUS_PULL) * math.log(max(weight, 1)) + CORPUS_PULL * math.log(p * scale)
            words[entry] = (max(1, int(round(math.exp(pulled)))), jp)
            moved += 1
    return moved


def added_words(words, candidates, corpora):
    """The candidates pinyin_simp lacks and some corpus knows: {(key, value): (weight, jp)}."""
    scale = ADDED_WORD_SCALE * scale_to(words, corpora)
    added = {}
    for key, value, jp in candidates:
        if (key, value) in words:
            continue
        p = mean_probability(corpora, value)
        if p > 0:
            weight = max(1, int(round(p * scale)))
            if weight > added.get((key, value), (0,))[0]:
                added[(key, value)] = (weight, jp)
    return added
