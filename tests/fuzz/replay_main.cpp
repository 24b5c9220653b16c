// Driver for builds without libFuzzer: every seed file, then a fixed number of
// deterministic mutations of each (byte flips, insertions, cuts, splices), so
// that a run is repeatable and ends quickly.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

// Loads the seed folder into memory and passes each input to the one entry point linked in, on a
// single thread and in one process. A broken FUZZ_CHECK aborts there, so the run stops at the
// first bad input. One generator with a fixed seed drives all the mutations, so an added or
// dropped draw changes every later input.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

void run(const std::string& input) {
  LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
}

std::string mutate(std::string s, const std::vector<std::string>& seeds, std::mt19937& rng) {
  static const char interesting[] = "{}[]\":,\\\r\n\t @%\xC3\xA1\xFF\x00";
  const int steps = 1 + static_cast<int>(rng() % 4);
  for (int i = 0; i < steps; ++i) {
    // May equal the size, so insertions can also append; the flip and erase cases must rule that
    // value out.
    const std::size_t pos = s.empty() ? 0 : rng() % (s.size() + 1);
    switch (rng() % 5) {
      case 0:
        if (!s.empty() && pos < s.size()) s[pos] = static_cast<char>(s[pos] ^ (1u << (rng() % 8)));
        break;
      case 1:
        // Leaves out only the literal's implicit terminator; the explicit zero byte stays
        // selectable.
        s.insert(pos, 1, interesting[rng() % (sizeof interesting - 1)]);
        break;
      case 2:
        // The guard keeps the modulus above zero: with 10 bytes and pos 8 it is 2, so one or two
        // bytes go.
        if (!s.empty() && pos < s.size()) s.erase(pos, 1 + rng() % std::min<std::size_t>(8, s.size() - pos));
        break;
      case 3: {
        const std::string& other = seeds[rng() % seeds.size()];
        if (!other.empty()) {
          const std::size_t from = rng() % other.size();
          s.insert(pos, other.substr(from, 1 + rng() % 16));
        }
        break;
      }
      default:
        s.insert(pos, s.substr(pos, rng() % 8));
        break;
    }
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <seed folder> [mutations per seed]\n", argv[0]);
    return 2;
  }
  const int mutations = argc > 2 ? std::stoi(argv[2]) : 3000;
  std::vector<std::string> seeds;
  for (const auto& entry : std::filesystem::directory_iterator(argv[1])) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    seeds.push_back(s.str());
  }
  if (seeds.empty()) {
    std::fprintf(stderr, "no seeds in %s\n", argv[1]);
    return 2;
  }
  std::mt19937 rng(20261220);
  std::size_t runs = 0;
  for (const auto& seed : seeds) {
    run(seed);
    ++runs;
    std::string current = seed;
    for (int i = 0; i < mutations; ++i) {
      // Mutations pile up for 50 inputs, then restart from the seed; 3000 give 60 such chains.
      current = mutate(i % 50 == 0 ? seed : current, seeds, rng);
      run(current);
      ++runs;
    }
  }
  std::printf("%zu inputs replayed, 0 failed\n", runs);
  return 0;
}
