// What a sync-track listing costs the tool: reading it and packing its track files grow with the keys
// it makes, and a repeat that makes no key costs the same whatever its count.
#include <benchmark/benchmark.h>

#include <sstream>
#include <string>

#include "track_listing.h"

namespace {

// Reads the listing and packs every track's file, as trackgen does before writing.
void make_tracks(benchmark::State& state, const std::string& listing) {
  for (auto _ : state) {
    std::istringstream in(listing);
    const auto tracks = read_track_listing(in);
    if (!tracks) {
      state.SkipWithError(tracks.error().message.c_str());
      return;
    }
    size_t bytes = 0;
    for (const listing_track_t& track : *tracks) bytes += track_file_bytes(track).size();
    benchmark::DoNotOptimize(bytes);
  }
}

// One key repeated N times: the time per key stays the same as N grows.
void BM_listing_keys_by_repeat(benchmark::State& state) {
  const std::string listing =
      "track a:b\nrepeat " + std::to_string(state.range(0)) + " 1\n0 1.0 linear\nend\n";
  make_tracks(state, listing);
  state.SetComplexityN(state.range(0));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_listing_keys_by_repeat)->RangeMultiplier(8)->Range(8, 1 << 20)->Complexity(benchmark::oN);

// N keys written out one a line.
void BM_listing_keys_by_line(benchmark::State& state) {
  std::string listing = "track a:b\n";
  for (int64_t row = 0; row < state.range(0); ++row) listing += std::to_string(row) + " 1.0 smooth\n";
  make_tracks(state, listing);
  state.SetComplexityN(state.range(0));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_listing_keys_by_line)->RangeMultiplier(8)->Range(8, 1 << 18)->Complexity(benchmark::oN);

// A repeat without keys, of count N: the same cost from 1 to 2^31 - 1.
void BM_listing_empty_repeat(benchmark::State& state) {
  const std::string listing = "track a:b\nrepeat " + std::to_string(state.range(0)) + " 1\nend\n";
  make_tracks(state, listing);
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_listing_empty_repeat)->RangeMultiplier(64)->Range(1, 2147483647)->Complexity(benchmark::o1);

}  // namespace
