// Amiga wildcard patterns, matched case-insensitively.
//
// The pattern is parsed into a small tree: literal, '?', class, '%', group
// of alternatives, '#' (repeat) and '~' (not). Matching runs on sets of
// positions in the name: each node maps the set of positions where it may
// start to the set where it may end. A repeat is the closure of its item, a
// negation takes, for each start, every end its item cannot reach, and
// keeps that per start for the rest of the match. So a match costs at most
// about n * n steps over bitsets of the n + 1 positions (n the name's
// length) per pattern node and level of nesting, never exponential time.
// Names and patterns are read as UTF-8 ('?' takes one character); bytes that
// are not valid UTF-8 count as characters of their own. Case is folded for
// ASCII and Latin-1 letters. An unbalanced pattern matches nothing.

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/dos/dos.h"

namespace dos {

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

// A set of positions 0..n in the name. The words of names up to 255
// characters (the longest host file name) live inside the set, so the many
// sets of a match cost no allocation.
class Positions {
 public:
  explicit Positions(size_t n) : n_words_((n + 1 + kBits - 1) / kBits) {
    if (n_words_ > kInline) heap_.assign(n_words_, 0);
  }
  void set(size_t i) { w()[i / kBits] |= uint64_t{1} << (i % kBits); }
  bool has(size_t i) const { return (w()[i / kBits] >> (i % kBits)) & 1; }
  bool merge(const Positions& o) {  // true when something was added
    uint64_t* a = w();
    const uint64_t* b = o.w();
    uint64_t grew = 0;
    for (size_t k = 0; k < n_words_; ++k) {
      grew |= b[k] & ~a[k];
      a[k] |= b[k];
    }
    return grew != 0;
  }
  bool empty() const {
    const uint64_t* a = w();
    for (size_t k = 0; k < n_words_; ++k)
      if (a[k]) return false;
    return true;
  }
  Positions minus(const Positions& o) const {
    Positions r = *this;
    uint64_t* a = r.w();
    const uint64_t* b = o.w();
    for (size_t k = 0; k < n_words_; ++k) a[k] &= ~b[k];
    return r;
  }
  // One character on: every position of this set whose character is in
  // `takes`, moved one on.
  Positions step(const Positions& takes) const {
    Positions r = *this;
    uint64_t* a = r.w();
    const uint64_t* t = takes.w();
    uint64_t carry = 0;
    for (size_t k = 0; k < n_words_; ++k) {
      const uint64_t v = a[k] & t[k];
      a[k] = (v << 1) | carry;
      carry = v >> (kBits - 1);
    }
    return r;
  }
  // Calls f(i) for every position in the set, in order.
  template <typename F>
  void each(F f) const {
    const uint64_t* a = w();
    for (size_t k = 0; k < n_words_; ++k)
      for (uint64_t v = a[k]; v; v &= v - 1) f(k * kBits + static_cast<size_t>(__builtin_ctzll(v)));
  }
  // Positions i..n of a name of n characters.
  static Positions from_on(size_t i, size_t n) {
    Positions r(n);
    for (size_t j = i; j <= n; ++j) r.set(j);
    return r;
  }

 private:
  static constexpr size_t kBits = 64;
  static constexpr size_t kInline = 4;  // 256 positions: names of up to 255 characters
  uint64_t* w() { return n_words_ <= kInline ? inline_ : heap_.data(); }
  const uint64_t* w() const { return n_words_ <= kInline ? inline_ : heap_.data(); }

  size_t n_words_;
  uint64_t inline_[kInline] = {};
  std::vector<uint64_t> heap_;  // longer names only
};

// Sets of end positions per start: each node maps the set of positions
// where it may start to the set where it may end. Every node's map is the
// union of its maps from single starts, which lets a negation keep, per
// start, what it found once: inside repeats the same negation is asked
// again from the same starts in every round, and would otherwise redo its
// whole item each time (cubic in the name per level of nesting).
class Matcher {
 public:
  Matcher(const std::vector<Node>& nodes, const std::vector<uint32_t>& s)
      : nodes_(nodes),
        n_(s.size()),
        takes_(nodes.size(), Positions(0)),
        not_from_(nodes.size()),
        not_known_(nodes.size()) {
    for (size_t k = 0; k < nodes.size(); ++k) {
      const Node& node = nodes[k];
      if (node.kind != K_CHAR && node.kind != K_ANY && node.kind != K_CLASS) continue;
      Positions t(n_);
      for (size_t i = 0; i < n_; ++i)
        if (one(node, s[i])) t.set(i);
      takes_[k] = std::move(t);
    }
  }

  // Where node `k` may end when it may start at any position of `from`.
  Positions run(int k, const Positions& from) {
    const Node& node = nodes_[static_cast<size_t>(k)];
    switch (node.kind) {
      case K_CHAR:
      case K_ANY:
      case K_CLASS:
        return from.step(takes_[static_cast<size_t>(k)]);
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
      case K_ALT: {
        Positions out(n_);
        for (int kid : node.kids) out.merge(run(kid, from));
        return out;
      }
      case K_REPEAT: {
        // Closure: keep applying the item to the positions new in the last
        // round until nothing new turns up.
        Positions out = from;
        Positions fresh = from;
        while (!fresh.empty()) {
          const Positions next = run(node.kids[0], fresh);
          fresh = next.minus(out);
          out.merge(fresh);
        }
        return out;
      }
      case K_NOT: {
        Positions out(n_);
        from.each([&](size_t i) { out.merge(not_from(k, i)); });
        return out;
      }
    }
    return Positions(n_);
  }

 private:
  // The ends of negation `k` from start i: every position from i on that
  // its item cannot reach from i, found once per start.
  const Positions& not_from(int k, size_t i) {
    std::vector<Positions>& memo = not_from_[static_cast<size_t>(k)];
    std::vector<uint8_t>& known = not_known_[static_cast<size_t>(k)];
    if (memo.empty()) {
      memo.assign(n_ + 1, Positions(0));
      known.assign(n_ + 1, 0);
    }
    if (!known[i]) {
      Positions start(n_);
      start.set(i);
      const Positions reach = run(nodes_[static_cast<size_t>(k)].kids[0], start);
      memo[i] = Positions::from_on(i, n_).minus(reach);
      known[i] = 1;
    }
    return memo[i];
  }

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
  size_t n_;
  std::vector<Positions> takes_;                   // per character node: the positions it takes
  std::vector<std::vector<Positions>> not_from_;   // per negation: its ends from each start
  std::vector<std::vector<uint8_t>> not_known_;    // per negation: which starts are done
};

}  // namespace

bool match_pattern_nocase(const char* pattern, const char* name) {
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

}  // namespace dos
