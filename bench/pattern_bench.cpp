// The file requester's pattern matcher on its worst cases: '#' and '~'
// nested several deep against a name of 255 characters (the longest host
// file name), as microseconds per match. Target: under 10 ms per match.
// A usual pattern on a usual name is measured beside them for scale.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/dos/dos.h"

namespace {

constexpr size_t kLongestName = 255;  // NAME_MAX of the host's file systems

void match_on(benchmark::State& state, const char* pattern, const std::string& name) {
  bool any = false;
  for (auto _ : state) {
    any ^= dos::match_pattern_nocase(pattern, name.c_str());
    benchmark::DoNotOptimize(any);
  }
  state.SetLabel(std::string(pattern) + " on " + std::to_string(name.size()) + " characters");
}

const std::string& long_a() {
  static const std::string s(kLongestName, 'a');
  return s;
}

// A long name with some variety, so that classes and literals fail late.
const std::string& long_mixed() {
  static const std::string s = [] {
    std::string m;
    while (m.size() + 5 < kLongestName) m += "abcab";
    m += ".info";
    return m;
  }();
  return s;
}

void BM_PatternMatchNestedNot(benchmark::State& state, const char* pattern) { match_on(state, pattern, long_a()); }
BENCHMARK_CAPTURE(BM_PatternMatchNestedNot, six_levels, "#~#~#~#~#~#~?")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PatternMatchNestedNot, not_of_repeated_not, "~(#~(#?a))")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PatternMatchNestedNot, repeated_group_of_nots, "#(~a~b)b")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PatternMatchNestedNot, alternatives_of_nots, "#(~(#a)|~(#b)|?)c")
    ->Unit(benchmark::kMicrosecond);

void BM_PatternMatchNestedRepeat(benchmark::State& state, const char* pattern) {
  match_on(state, pattern, long_a());
}
BENCHMARK_CAPTURE(BM_PatternMatchNestedRepeat, eight_any, "#?#?#?#?#?#?#?#?b")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PatternMatchNestedRepeat, repeat_of_repeats, "#(#a#a)~(#b)")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PatternMatchNestedRepeat, three_deep, "###(a|?)b")->Unit(benchmark::kMicrosecond);

void BM_PatternMatchMixedName(benchmark::State& state, const char* pattern) { match_on(state, pattern, long_mixed()); }
BENCHMARK_CAPTURE(BM_PatternMatchMixedName, nested_not_suffix, "#~#~(#?.info)")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PatternMatchMixedName, classes, "#(#[a-c]~[~b])x")->Unit(benchmark::kMicrosecond);

void BM_PatternMatchUsual(benchmark::State& state) { match_on(state, "#?.(wav|aif|aiff)", "Drums Take 3.WAV"); }
BENCHMARK(BM_PatternMatchUsual)->Unit(benchmark::kMicrosecond);

}  // namespace
