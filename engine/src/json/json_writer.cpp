/*
 * Serializes the engine's result records as compact JSON arrays. Each to_json overload hands its
 * list to json_array with a lambda that writes one object. The lambda writes the keys in ascending
 * byte order, with the first member passed first=true so no comma leads it. Text goes through
 * append_json_string and the one double, a sentence score, through append_json_number.
 */
#include "json/json_writer.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tarnel {

void append_json_string(std::string& out, std::string_view s) {
  out += '"';
  for (char ch : s) {
    // Read as unsigned so that UTF-8 bytes at or above 0x80 reach the default branch and are
    // copied raw, unescaped.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case 0x08: out += "\\b"; break;
      case 0x09: out += "\\t"; break;
      case 0x0A: out += "\\n"; break;
      case 0x0C: out += "\\f"; break;
      case 0x0D: out += "\\r"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

// Shortest digits that read back to v, laid out as Ryu's formatter does:
// 3.0, -12.25, 0.0005, 1e-7, 1.5e20.
void append_json_number(std::string& out, double v) {
  // JSON has no form for NaN or infinity, so they are written as null.
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  // Zero keeps its sign: negative zero is written -0.0.
  if (v == 0) {
    out += std::signbit(v) ? "-0.0" : "0.0";
    return;
  }
  char buf[64];
  // Scientific form with no precision yields the shortest round-trip digits: 1234.5 gives
  // 1.2345e+03.
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));
  if (sci.front() == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  const size_t e_pos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_pos))
    if (c != '.') digits += c;
  // atoi accepts the exponent's sign, so "+03" gives 3 and "-07" gives -7.
  const int exp10 = std::atoi(std::string(sci.substr(e_pos + 1)).c_str());
  const int length = static_cast<int>(digits.size());
  const int kk = exp10 + 1;      // position of the decimal point after the first digit
  const int k = kk - length;     // exponent of the last digit
  // Traces: 3.0 has digits "3" and kk 1, k 0, so it prints 3.0. 1234.5 has kk 4, k -1, so it
  // prints 1234.5. 0.0005 has kk -3 and prints 0.0005. 1e-7 has kk -6 and 1.5e20 has kk 21, so
  // both fall to the exponent form.
  if (k >= 0 && kk <= 16) {
    out += digits;
    out.append(static_cast<size_t>(k), '0');
    out += ".0";
  } else if (kk > 0 && kk <= 16) {
    out += digits.substr(0, static_cast<size_t>(kk));
    out += '.';
    out += digits.substr(static_cast<size_t>(kk));
  } else if (kk > -5 && kk <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-kk), '0');
    out += digits;
  } else {
    out += digits.substr(0, 1);
    if (length > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    out += std::to_string(kk - 1);
  }
}

namespace {

// Writes each element through write_one, with a comma before every element but the first.
template <class T, class F>
std::string json_array(const std::vector<T>& list, F write_one) {
  std::string out = "[";
  for (size_t i = 0; i < list.size(); ++i) {
    if (i) out += ',';
    write_one(out, list[i]);
  }
  return out + "]";
}

// The key is copied without escaping; only the value goes through append_json_string.
void member(std::string& out, const char* key, std::string_view value, bool first = false) {
  if (!first) out += ',';
  out += '"';
  out += key;
  out += "\":";
  append_json_string(out, value);
}

void member(std::string& out, const char* key, int64_t value, bool first = false) {
  if (!first) out += ',';
  out += '"';
  out += key;
  out += "\":";
  out += std::to_string(value);
}

}  // namespace

std::string to_json(const std::vector<Candidate>& list) {
  return json_array(list, [](std::string& o, const Candidate& c) {
    o += '{';
    member(o, "weight", c.weight, true);
    member(o, "word", c.word);
    o += '}';
  });
}

std::string to_json(const std::vector<SentenceResult>& list) {
  return json_array(list, [](std::string& o, const SentenceResult& r) {
    o += '{';
    // The cast selects the integer overload of member.
    member(o, "nwords", static_cast<int64_t>(r.nwords), true);
    // member has no double overload, so the score's key is written by hand.
    o += ",\"score\":";
    append_json_number(o, r.score);
    member(o, "sentence", r.sentence);
    o += '}';
  });
}

std::string to_json(const std::vector<UserWord>& list) {
  return json_array(list, [](std::string& o, const UserWord& w) {
    o += '{';
    member(o, "key", w.key, true);
    member(o, "seq", w.seq);
    member(o, "value", w.value);
    member(o, "weight", w.weight);
    o += '}';
  });
}

std::string to_json(const std::vector<DictEntry>& list) {
  return json_array(list, [](std::string& o, const DictEntry& d) {
    o += '{';
    member(o, "key", d.key, true);
    member(o, "source", d.source);
    member(o, "value", d.value);
    member(o, "weight", d.weight);
    o += '}';
  });
}

std::string to_json(const std::vector<ListEntry>& list) {
  return json_array(list, [](std::string& o, const ListEntry& l) {
    o += '{';
    member(o, "reason", l.reason, true);
    member(o, "value", l.value);
    o += '}';
  });
}

std::string to_json(const std::vector<std::string>& list) {
  return json_array(list, [](std::string& o, const std::string& s) { append_json_string(o, s); });
}

}  // namespace tarnel
