// Replacing every occurrence of a text in a text (mvl_strredu) beside a reference doing the same
// replacements with std::string (find from behind the last occurrence, append the pieces), for
// texts of 8,000 to 1,000,000 characters with a replacement every other character. Both results
// are compared before anything is timed. Prints the times (best of five) and their ratio per
// size (aim: within 2 times at every size, so that the ratio does not grow with the text); then
// runs the Google Benchmark cases.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench_timing.h"
#include "korvm/base/string_utils.h"

namespace {

constexpr const char* kSearch = "a";
constexpr const char* kReplacement = "xyz";

// "ab" repeated: a search hit every other character.
std::string textOf(size_t characters) {
  std::string text;
  text.reserve(characters);
  while (text.size() < characters) text += "ab";
  text.resize(characters);
  return text;
}

std::string reference(const std::string& text, const std::string& search, const std::string& replacement) {
  std::string out;
  out.reserve(text.size() + text.size() / 2 * (replacement.size()));
  size_t from = 0;
  for (size_t at = text.find(search); at != std::string::npos; at = text.find(search, from)) {
    out.append(text, from, at - from).append(replacement);
    from = at + search.size();
  }
  out.append(text, from, std::string::npos);
  return out;
}

size_t module(const std::string& text) {
  char* out = nullptr;
  if (mvl_strredu(text.c_str(), kSearch, kReplacement, &out) != 1) std::exit(1);
  size_t n = std::strlen(out);
  mvl_free(out);
  return n;
}

void BM_Strredu(benchmark::State& state) {
  const std::string text = textOf(static_cast<size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(module(text));
}
BENCHMARK(BM_Strredu)->Arg(8000)->Arg(32000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

void BM_StdStringReplace(benchmark::State& state) {
  const std::string text = textOf(static_cast<size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(reference(text, kSearch, kReplacement).size());
}
BENCHMARK(BM_StdStringReplace)->Arg(8000)->Arg(32000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  for (size_t characters : {8000u, 16000u, 32000u, 1000000u}) {
    const std::string text = textOf(characters);
    char* out = nullptr;
    if (mvl_strredu(text.c_str(), kSearch, kReplacement, &out) != 1 ||
        reference(text, kSearch, kReplacement) != out) {
      std::fprintf(stderr, "string_utils_bench: the results differ at %zu characters\n", characters);
      return 1;
    }
    mvl_free(out);
    // Enough repetitions that each timed run takes some milliseconds.
    const int repeat = static_cast<int>(std::max<size_t>(1, 4000000 / characters));
    const double ours = bestOf(5, [&] {
      for (int i = 0; i < repeat; ++i) benchmark::DoNotOptimize(module(text));
    });
    const double theirs = bestOf(5, [&] {
      for (int i = 0; i < repeat; ++i) benchmark::DoNotOptimize(reference(text, kSearch, kReplacement).size());
    });
    std::printf("replace, %zu characters, %zu replacements: mvl_strredu %.1f us; std::string find/append %.1f us; "
                "ratio %.2f (aim 2: %s)\n",
                characters, characters / 2, ours / repeat * 1e6, theirs / repeat * 1e6, ours / theirs,
                verdict(ours <= 2 * theirs));
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
