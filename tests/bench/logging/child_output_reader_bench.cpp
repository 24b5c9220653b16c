// Lines per second through the launcher's handling of child output, on a mix
// like a copy task's output (log lines, progress pairs, DONE, announcements).
// Floor in the same run: copying each line into a string, which any handler
// that hands the line on must do. Goal: at least 1,000,000 lines per second.
//
//   child_output_reader_bench [lines] [rounds]

#include "runtime/child_output_protocol.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::vector<std::string> corpus(int lines) {
  const std::string samples[] = {
      "✅ Zkopírováno: IMG_20261215_091509.jpg → 15. Novák/Fotky\n",
      "@@PROGRESS@@1 ⏳ 15. Mirdo | 3/10 |  30.00% | 2.41 MB/8.03 MB | 1.20 MB/s\n",
      "@@PROGRESS@@2 |████████░░░░░░░░░░░░░░░░░░░░|\n",
      "ℹ️ Kontroluji složku 16. Dvořák (24 souborů)\r\n",
      "⚠️ Soubor už existuje, přeskakuji: IMG_0042.jpg\n",
      "@@PROGRESS@@1 ⏳ 16. Dvořák | 9/24 |  37.50% | 14.2 MB/38.0 MB | 3.10 MB/s\n",
      "@@PROGRESS@@2 |██████████░░░░░░░░░░░░░░░░░░|\n",
      "@@PROGRESS@@DONE\n",
      "@@LOG_CONTEXT@@ kopirovat_data_na_server\n",
      "   odsazený řádek výpisu\n",
  };
  std::vector<std::string> out;
  out.reserve(static_cast<std::size_t>(lines));
  for (int i = 0; i < lines; ++i) {
    out.push_back(samples[i % 10]);
  }
  return out;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int lines = argc > 1 ? std::stoi(argv[1]) : 1000000;
  const int rounds = argc > 2 ? std::stoi(argv[2]) : 7;
  const auto input = corpus(lines);
  std::vector<double> reader_rates, floor_rates;
  std::size_t checksum = 0;
  for (int r = 0; r < rounds; ++r) {
    auto start = Clock::now();
    for (const auto& line : input) {
      const runtime::ChildLineAction action = runtime::handle_child_output_line(line);
      checksum += action.text.size() + static_cast<std::size_t>(action.kind);
    }
    reader_rates.push_back(lines / std::chrono::duration<double>(Clock::now() - start).count());

    start = Clock::now();
    for (const auto& line : input) {
      const std::string copy(line);
      checksum += copy.size();
    }
    floor_rates.push_back(lines / std::chrono::duration<double>(Clock::now() - start).count());
  }
  const double reader = median(reader_rates);
  const double floor = median(floor_rates);
  std::printf("child output reader, %d lines x %d rounds (median)\n", lines, rounds);
  std::printf("  copying each line (floor): %12.0f lines/s\n", floor);
  std::printf("  handle_child_output_line : %12.0f lines/s  (%.2fx the floor's time)\n", reader, floor / reader);
  std::printf("  goal >= 1,000,000 lines/s: %s   [checksum %zu]\n", reader >= 1e6 ? "OK" : "BELOW GOAL", checksum);
  return 0;
}
