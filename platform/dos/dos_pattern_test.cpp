// Tests of the pattern matcher against the matcher it replaced: the
// earlier one, copied below unchanged, serves as the reference. It matched
// right but retried every negation from every start in every round of an
// enclosing repeat; the current one must give the same answers on a table
// of random patterns and names.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/dos/dos.h"

// ---------------------------------------------------------------------------
// The reference: the earlier matcher

namespace ref {


namespace {

// Code points of a string; invalid bytes map above the Unicode range so they
// only ever equal themselves.
constexpr uint32_t kRawByte = 0x110000;

std::vector<uint32_t> decode(const char* s) {
  std::vector<uint32_t> out;
  const auto* p = reinterpret_cast<const unsigned char*>(s);
  while (*p) {
    const unsigned c = *p;
    int extra = c >= 0xF0 && c < 0xF5 ? 3 : c >= 0xE0 ? 2 : c >= 0xC2 ? 1 : 0;
    if (c >= 0xF5 || (c >= 0x80 && c < 0xC2)) extra = -1;
    uint32_t cp = c;
    if (extra > 0) {
      cp = c & (0x3Fu >> extra);
      int i = 1;
      for (; i <= extra; ++i) {
        if ((p[i] & 0xC0) != 0x80) break;
        cp = (cp << 6) | (p[i] & 0x3Fu);
      }
      if (i <= extra) extra = -1;
    }
    if (extra < 0) {
      out.push_back(kRawByte + c);
      ++p;
    } else {
      out.push_back(cp);
      p += 1 + extra;
    }
  }
  return out;
}

uint32_t fold(uint32_t c) {
  if (c >= 'A' && c <= 'Z') return c + ('a' - 'A');
  // Latin-1 capitals À..Þ except the multiplication sign.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
  return c;
}
uint32_t unfold(uint32_t c) {
  if (c >= 'a' && c <= 'z') return c - ('a' - 'A');
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
  return c;
}

enum Kind { K_CHAR, K_ANY, K_CLASS, K_EMPTY, K_SEQ, K_ALT, K_REPEAT, K_NOT };

struct Node {
  explicit Node(Kind k) : kind(k) {}
  Kind kind;
  uint32_t ch = 0;                               // K_CHAR, folded
  bool negated = false;                          // K_CLASS
  std::vector<uint32_t> ranges;                  // K_CLASS: pairs lo, hi
  std::vector<int> kids;                         // K_SEQ items, K_ALT branches, one for K_REPEAT / K_NOT
};

class Parser {
 public:
  Parser(const std::vector<uint32_t>& p, std::vector<Node>& nodes) : p_(p), nodes_(nodes) {}

  // The whole pattern; -1 when it is malformed.
  int parse() {
    const int root = alternatives();
    if (root < 0 || i_ != p_.size()) return -1;  // a ')' without its '('
    return root;
  }

 private:
  int add(Node n) {
    nodes_.push_back(std::move(n));
    return static_cast<int>(nodes_.size()) - 1;
  }
  bool at(uint32_t c) const { return i_ < p_.size() && p_[i_] == c; }

  int alternatives() {
    Node alt(K_ALT);
    for (;;) {
      const int s = sequence();
      if (s < 0) return -1;
      alt.kids.push_back(s);
      if (!at('|')) break;
      ++i_;
    }
    return alt.kids.size() == 1 ? alt.kids[0] : add(std::move(alt));
  }

  int sequence() {
    Node seq(K_SEQ);
    while (i_ < p_.size() && !at('|') && !at(')')) {
      const int it = item();
      if (it < 0) return -1;
      seq.kids.push_back(it);
    }
    return add(std::move(seq));
  }

  int item() {
    const uint32_t c = p_[i_++];
    switch (c) {
      case '?':
        return add(Node(K_ANY));
      case '%':
        return add(Node(K_EMPTY));
      case '#':
      case '~': {
        if (i_ >= p_.size() || at('|') || at(')')) return -1;
        const int k = item();
        if (k < 0) return -1;
        Node n(c == '#' ? K_REPEAT : K_NOT);
        n.kids.push_back(k);
        return add(std::move(n));
      }
      case '(': {
        const int g = alternatives();
        if (g < 0 || !at(')')) return -1;
        ++i_;
        return g;
      }
      case '[':
        return char_class();
      case '\'':
        if (i_ >= p_.size()) return -1;
        return literal(p_[i_++]);
      default:
        return literal(c);
    }
  }

  int literal(uint32_t c) {
    Node n(K_CHAR);
    n.ch = fold(c);
    return add(std::move(n));
  }

  int char_class() {
    Node n(K_CLASS);
    if (at('~')) {
      n.negated = true;
      ++i_;
    }
    bool first = true;
    while (i_ < p_.size() && (first || !at(']'))) {
      first = false;
      uint32_t lo = p_[i_++];
      if (lo == '\'') {
        if (i_ >= p_.size()) return -1;
        lo = p_[i_++];
      }
      uint32_t hi = lo;
      if (at('-') && i_ + 1 < p_.size() && p_[i_ + 1] != ']') {
        ++i_;
        hi = p_[i_++];
        if (hi == '\'') {
          if (i_ >= p_.size()) return -1;
          hi = p_[i_++];
        }
      }
      n.ranges.push_back(lo);
      n.ranges.push_back(hi);
    }
    if (!at(']')) return -1;
    ++i_;
    return add(std::move(n));
  }

  const std::vector<uint32_t>& p_;
  std::vector<Node>& nodes_;
  size_t i_ = 0;
};

// A set of positions 0..n in the name.
class Positions {
 public:
  explicit Positions(size_t n) : w_((n + 1 + kBits - 1) / kBits, 0) {}
  void set(size_t i) { w_[i / kBits] |= uint64_t{1} << (i % kBits); }
  bool has(size_t i) const { return (w_[i / kBits] >> (i % kBits)) & 1; }
  bool merge(const Positions& o) {  // true when something was added
    bool grew = false;
    for (size_t k = 0; k < w_.size(); ++k) {
      const uint64_t v = w_[k] | o.w_[k];
      grew |= v != w_[k];
      w_[k] = v;
    }
    return grew;
  }
  bool empty() const {
    for (uint64_t v : w_)
      if (v) return false;
    return true;
  }
  Positions minus(const Positions& o) const {
    Positions r = *this;
    for (size_t k = 0; k < w_.size(); ++k) r.w_[k] &= ~o.w_[k];
    return r;
  }

 private:
  static constexpr size_t kBits = 64;
  std::vector<uint64_t> w_;
};

class Matcher {
 public:
  Matcher(const std::vector<Node>& nodes, const std::vector<uint32_t>& s) : nodes_(nodes), s_(s), n_(s.size()) {}

  // Where node `k` may end when it may start at any position of `from`.
  Positions run(int k, const Positions& from) const {
    const Node& node = nodes_[static_cast<size_t>(k)];
    Positions out(n_);
    switch (node.kind) {
      case K_CHAR:
      case K_ANY:
      case K_CLASS:
        for (size_t i = 0; i < n_; ++i)
          if (from.has(i) && one(node, s_[i])) out.set(i + 1);
        return out;
      case K_EMPTY:
        return from;
      case K_SEQ: {
        Positions cur = from;
        for (int kid : node.kids) {
          cur = run(kid, cur);
          if (cur.empty()) break;
        }
        return cur;
      }
      case K_ALT:
        for (int kid : node.kids) out.merge(run(kid, from));
        return out;
      case K_REPEAT: {
        // Closure: keep applying the item to the positions new in the last
        // round until nothing new turns up.
        out = from;
        Positions fresh = from;
        while (!fresh.empty()) {
          const Positions next = run(node.kids[0], fresh);
          fresh = next.minus(out);
          out.merge(fresh);
        }
        return out;
      }
      case K_NOT:
        for (size_t i = 0; i <= n_; ++i) {
          if (!from.has(i)) continue;
          Positions start(n_);
          start.set(i);
          const Positions reach = run(node.kids[0], start);
          for (size_t j = i; j <= n_; ++j)
            if (!reach.has(j)) out.set(j);
        }
        return out;
    }
    return out;
  }

 private:
  static bool one(const Node& node, uint32_t c) {
    if (node.kind == K_ANY) return true;
    if (node.kind == K_CHAR) return fold(c) == node.ch;
    const uint32_t lower = fold(c), upper = unfold(c);
    bool in = false;
    for (size_t r = 0; r + 1 < node.ranges.size() && !in; r += 2) {
      const uint32_t lo = node.ranges[r], hi = node.ranges[r + 1];
      in = (c >= lo && c <= hi) || (lower >= lo && lower <= hi) || (upper >= lo && upper <= hi);
    }
    return in != node.negated;
  }

  const std::vector<Node>& nodes_;
  const std::vector<uint32_t>& s_;
  size_t n_;
};

}  // namespace

bool match(const char* pattern, const char* name) {
  if (!pattern || !name) return false;
  const std::vector<uint32_t> p = decode(pattern);
  const std::vector<uint32_t> s = decode(name);
  std::vector<Node> nodes;
  Parser parser(p, nodes);
  const int root = parser.parse();
  if (root < 0) return false;
  Matcher m(nodes, s);
  Positions start(s.size());
  start.set(0);
  return m.run(root, start).has(s.size());
}

}  // namespace ref

// ---------------------------------------------------------------------------
// Random patterns against the reference

namespace {

// A small deterministic source: the engine's sequence is fixed by the
// standard, and picks use plain remainders so no library's distribution
// changes the table.
class Random {
 public:
  explicit Random(uint32_t seed) : rng_(seed) {}
  uint32_t below(uint32_t n) { return static_cast<uint32_t>(rng_() % n); }
  bool chance(uint32_t percent) { return below(100) < percent; }

 private:
  std::mt19937 rng_;
};

// A random pattern as a tree, so that it can both be written out and give
// names that it is likely to match: '#' and '~' nested at most two deep,
// groups of alternatives, '?', '%', a class now and then, and literals of a
// small alphabet in both cases, so that folding counts.
struct Gen {
  char kind = 'l';  // l literal, ? any, % empty, c class, ( group, s sequence, # repeat, ~ not
  char ch = 0;
  std::vector<Gen> kids;
};

class PatternMaker {
 public:
  explicit PatternMaker(Random& r) : r_(r) {}

  Gen pattern() { return group(0, 0); }

  static std::string text(const Gen& g, bool top = true) {
    switch (g.kind) {
      case 'l':
        return std::string(1, g.ch);
      case '?':
      case '%':
        return std::string(1, g.kind);
      case 'c':
        return "[a-b]";
      case '#':
      case '~':
        return g.kind + text(g.kids[0], false);
      case 's': {
        std::string out;
        for (const Gen& k : g.kids) out += text(k, false);
        return out;
      }
      default: {
        std::string out = top ? "" : "(";
        for (size_t i = 0; i < g.kids.size(); ++i) out += (i ? "|" : "") + text(g.kids[i], false);
        return out + (top ? "" : ")");
      }
    }
  }

  // A name the pattern may well match: each part says what it would take,
  // a negation takes a few random letters.
  void sample(const Gen& g, std::string& out) {
    switch (g.kind) {
      case 'l':
        out += r_.chance(30) ? flip(g.ch) : g.ch;
        return;
      case '?':
        out += letter();
        return;
      case '%':
        return;
      case 'c':
        out += r_.chance(50) ? 'a' : 'B';
        return;
      case '#':
        for (uint32_t n = r_.below(kMaxRepeats + 1); n > 0; --n) sample(g.kids[0], out);
        return;
      case '~':
        for (uint32_t n = r_.below(3); n > 0; --n) out += letter();
        return;
      case 's':
        for (const Gen& k : g.kids) sample(k, out);
        return;
      default:
        sample(g.kids[r_.below(static_cast<uint32_t>(g.kids.size()))], out);
        return;
    }
  }

  char letter() {
    static constexpr const char kLetters[] = "aabBc";
    return kLetters[r_.below(5)];
  }

 private:
  static constexpr int kMaxNesting = 2;  // of '#' and '~'
  static constexpr int kMaxGroups = 3;
  static constexpr uint32_t kMaxItems = 4;    // per sequence
  static constexpr uint32_t kMaxRepeats = 3;  // what a sampled '#' takes

  static char flip(char c) { return c >= 'a' && c <= 'z' ? c - 32 : c >= 'A' && c <= 'Z' ? c + 32 : c; }

  Gen group(int nesting, int groups) {
    Gen g;
    g.kind = '(';
    do g.kids.push_back(sequence(nesting, groups));
    while (r_.chance(20));
    return g;
  }
  Gen sequence(int nesting, int groups) {
    Gen g;
    g.kind = 's';
    for (uint32_t n = r_.below(kMaxItems + 1); n > 0; --n) g.kids.push_back(item(nesting, groups));
    return g;
  }
  Gen item(int nesting, int groups) {
    Gen g;
    switch (r_.below(10)) {
      case 0:
      case 1:
      case 2:
        if (nesting < kMaxNesting) {
          g.kind = r_.chance(50) ? '#' : '~';
          g.kids.push_back(item(nesting + 1, groups));
          return g;
        }
        g.kind = '?';
        return g;
      case 3:
        g.kind = '?';
        return g;
      case 4:
        if (groups < kMaxGroups) return group(nesting, groups + 1);
        break;
      case 5:
        g.kind = r_.chance(50) ? '%' : 'c';
        return g;
      default:
        break;
    }
    static constexpr const char kLetters[] = "aAbc";
    g.ch = kLetters[r_.below(4)];
    return g;
  }

  Random& r_;
};

// Names for one pattern: mostly what it may match, some with one letter
// changed, added or dropped, some random.
std::string name_for(const Gen& g, PatternMaker& maker, Random& r) {
  static constexpr size_t kMaxRandom = 10;
  std::string s;
  const uint32_t how = r.below(10);
  if (how < 2) {
    for (size_t n = r.below(kMaxRandom + 1); n > 0; --n) s += maker.letter();
    return s;
  }
  maker.sample(g, s);
  if (how < 5) {
    const size_t at = r.below(static_cast<uint32_t>(s.size() + 1));
    switch (r.below(3)) {
      case 0:
        s.insert(at, 1, maker.letter());
        break;
      case 1:
        if (at < s.size()) s.erase(at, 1);
        break;
      default:
        if (at < s.size()) s[at] = maker.letter();
        break;
    }
  }
  return s;
}

TEST(PatternsAgainstReference, RandomNestedPatternsGiveTheSameAnswers) {
  static constexpr int kPatterns = 10000;
  static constexpr int kNamesEach = 4;
  static constexpr uint32_t kSeed = 20261213;
  Random r(kSeed);
  PatternMaker maker(r);
  int matched = 0;
  int differ = 0;
  for (int i = 0; i < kPatterns; ++i) {
    const Gen g = maker.pattern();
    std::string p = PatternMaker::text(g);
    if (r.chance(3) && !p.empty()) p.pop_back();  // unbalanced now and then
    for (int k = 0; k < kNamesEach; ++k) {
      const std::string s = name_for(g, maker, r);
      const bool want = ref::match(p.c_str(), s.c_str());
      const bool got = dos::match_pattern_nocase(p.c_str(), s.c_str());
      matched += want;
      if (got != want && ++differ <= 20)
        ADD_FAILURE() << '"' << p << "\" on \"" << s << "\": " << got << ", the reference says " << want;
    }
  }
  EXPECT_EQ(differ, 0);
  // A table that nearly always says the same thing would prove little.
  EXPECT_GT(matched, kPatterns * kNamesEach / 5);
  EXPECT_LT(matched, kPatterns * kNamesEach * 4 / 5);
}

// Long names against the nested shapes the requester's user might type,
// where the reference is still quick enough to ask.
TEST(PatternsAgainstReference, NestedShapesOnLongNames) {
  const std::string as(100, 'a');
  const std::string mixed = "readme-" + std::string(80, 'a') + "b.info";
  const char* patterns[] = {"#~#~?", "~#~(a|b)", "#(~(#a))b", "#(#a~b)", "~(#?.info)", "#~(#?b)#?",
                            "(#~a|#~b)?", "~(~(#?))", "#?~(#?b#?)", "#(a|~(#a))"};
  for (const char* p : patterns)
    for (const std::string* s : {&as, &mixed})
      EXPECT_EQ(dos::match_pattern_nocase(p, s->c_str()), ref::match(p, s->c_str())) << p << " on " << *s;
}

}  // namespace
