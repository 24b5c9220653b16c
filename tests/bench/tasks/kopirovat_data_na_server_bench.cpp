// Copying one client folder to the share with the real executable, against
// `cp -p` of the same files into a fresh folder in the same run. The task's
// time is the whole process (start, B1 from a fake Google over loopback
// HTTPS, listing, copies into unnamed files, the resume record and an archive
// move per file); cp's is its process with the copies alone. Both read files
// that are in the page cache. The second floor is copy_floor, a plain program
// making the system calls the task's work needs (see there); the task is
// compared with it beyond the fixed start costs of both, since the floor has
// no start of its own to speak of and asks no server for the day.
//
//   kopirovat_data_na_server_bench [runs] [files] [KiB per file] [photos] [strace output]
//
// With TARVO_BENCH_OTHER_RUNTIME naming the runtime folder of another build
// (its tarvo-launcher and libtarvo-* modules), the fixed start cost of both
// builds is measured first, run for run in turns against the same fake
// Google: a change's figure before and after it within one run.
//
// The photos are a second figure: a day of 12-megapixel phone photos with
// EXIF and XMP, each cleaned in place before its copy, first all upright,
// then with every other one to be turned (orientation 6). Their figure is
// the task's time beyond its fixed start cost (a run with one small file)
// against cp -p of the same photos.

#include "fake_services/fake_google.h"
#include "runtime/config_utils.h"
#include "runtime/image_metadata.h"
#include "support/installation.h"
#include "unit/vision/test_images.h"
#include "vision/opencv_image_tools.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>

extern char** environ;

using namespace fake_services;
namespace fs = std::filesystem;

namespace {

// Wall time of the program's run; cpu_ms, when given, gets its user and
// system time, user_ms its user time alone.
double run_ms(const std::vector<std::string>& args, const fs::path& cwd, double* cpu_ms = nullptr,
              double* user_ms = nullptr) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, copy[0].c_str(), &fa, nullptr, argv.data(), environ) != 0) {
    std::perror("posix_spawn");
    std::exit(2);
  }
  posix_spawn_file_actions_destroy(&fa);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
  if (cpu_ms != nullptr) {
    const auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    *cpu_ms = ms(usage.ru_utime) + ms(usage.ru_stime);
    if (user_ms != nullptr) {
      *user_ms = ms(usage.ru_utime);
    }
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s ended with status %d\n", copy[0].c_str(), status);
    std::exit(2);
  }
  return elapsed.count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::stoi(argv[1]) : 5;
  const int files = argc > 2 ? std::stoi(argv[2]) : 200;
  const int kib = argc > 3 ? std::stoi(argv[3]) : 512;
  const int photos = argc > 4 ? std::stoi(argv[4]) : 20;
  // With a file name, the first round of each measurement runs under
  // strace -c -f instead and writes its system call counts there.
  const std::string strace_output = argc > 5 ? argv[5] : "";

  FakeHttpsServer server;
  TrustTestCa trust;
  FakeGoogle google(server);
  test_support::InstallationOptions o;
  o.link_executable = true;
  test_support::TestInstallation inst(o);
  inst.env().set("TARVO_LAUNCHER_SHEETS_API_URL", google.sheets_api_url());
  google.add_spreadsheet("bench", {FakeWorksheet{"Tarvo", {{"#", "9.10.2025"}}}});
  const fs::path data = inst.default_data_root();
  google.write_service_account_key(data / "Technik" / "google_api_key.json");
  test_support::TempDir share("bench-share");
  runtime::Json config = runtime::default_main_config();
  config["spreadsheet_id"] = "bench";
  config["server_path"] = share.path().string();
  test_support::write_file(data / "Technik" / "config.json", runtime::dump_json_document(config));

  std::vector<std::string> contents;
  for (int i = 0; i < files; ++i) {
    contents.push_back(std::string(static_cast<std::size_t>(kib) * 1024, static_cast<char>('a' + i % 26)));
  }
  // A smooth picture with a little grain compresses like a photo (some
  // 2 MB); plain noise would not.
  runtime::Image picture;
  picture.width = 3000;
  picture.height = 4000;
  picture.channels = 3;
  picture.pixels.resize(picture.bytes_per_row() * 4000);
  std::uint32_t grain = 1;
  for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
    grain = grain * 1664525u + 1013904223u;
    picture.pixels[i] =
        static_cast<std::uint8_t>((i / 3 % 3000) / 12 + (i / picture.bytes_per_row()) / 16 + (grain >> 29));
  }
  const std::string picture_only = vision::make_opencv_image_tools()->encode(picture, runtime::ImageFormat::jpeg);
  const std::string xmp =
      test_images::jpeg_segment(0xE1, std::string("http://ns.adobe.com/xap/1.0/\0", 29) +
                                          "<x:xmpmeta><dc:creator>Technik</dc:creator></x:xmpmeta>");
  const std::array<std::string, 2> day_photos = {
      test_images::insert_after_soi(test_images::with_jpeg_orientation(picture_only, 1), xmp),
      test_images::insert_after_soi(test_images::with_jpeg_orientation(picture_only, 6), xmp)};

  // What the cleanup takes out of an upright photo, for the floor.
  const std::size_t metadata_bytes = day_photos[0].size() - runtime::jpeg_without_metadata(day_photos[0])->size();

  const fs::path klienti = data / "Klienti";
  const fs::path cp_source = share.path() / "cp-zdroj";
  const fs::path floor_source = share.path() / "floor-zdroj";
  int round = 0;
  struct Figures {
    double task, cp, floor;
    double task_cpu, cp_cpu, floor_cpu;  // user + system time
    double task_user, floor_user;
    // Each round's CPU time of cp -p, copy_floor and the task, and which ran first.
    std::vector<std::array<double, 3>> rounds_cpu;
    std::vector<int> first;
  };
  // turned: every other photo has orientation 6.
  auto measure = [&](bool with_photos, int count, bool turned = false) {
    std::vector<double> task_ms, cp_ms, floor_ms, task_cpu, cp_cpu, floor_cpu, task_user, floor_user;
    for (int r = 0; r < runs; ++r) {
      // Fresh sources each round: the task moves them into its archive.
      const std::string folder = "9. Bench " + std::to_string(round++);
      fs::remove_all(klienti);
      fs::remove_all(share.path() / "2025-10 Říjen");
      fs::remove_all(cp_source);
      fs::remove_all(floor_source);
      fs::remove_all(share.path() / "floor-cil");
      fs::remove_all(share.path() / "floor-archiv");
      std::vector<std::string> cp_args{"/bin/cp", "-p"};
      for (int i = 0; i < count; ++i) {
        const std::string name = with_photos ? "IMG_" + std::to_string(i) + ".jpg" : "f" + std::to_string(i) + ".bin";
        const std::string& bytes = with_photos ? day_photos[turned ? static_cast<std::size_t>(i % 2) : 0]
                                               : contents[static_cast<std::size_t>(i)];
        test_support::write_file(klienti / folder / name, bytes);
        test_support::write_file(cp_source / name, bytes);
        test_support::write_file(floor_source / name, bytes);
        cp_args.push_back((cp_source / name).string());
      }
      const fs::path cp_dest = share.path() / ("cp-cil-" + std::to_string(r));
      fs::remove_all(cp_dest);
      fs::create_directories(cp_dest);
      cp_args.push_back(cp_dest.string());
      std::vector<std::string> task_args{inst.executable().string(), "--run-task", "kopirovat_data_na_server"};
      if (!strace_output.empty() && r == 0) {
        // The system calls of one run, counted by strace (its time is left
        // out of the figures).
        // One file per measurement: the turned photos' must not replace the upright ones'.
        const std::string kind = with_photos ? (turned ? ".photos-turned" : ".photos") : "";
        task_args.insert(task_args.begin(), {"/usr/bin/strace", "-c", "-f", "-o", strace_output + kind});
        run_ms(task_args, inst.root());
        std::vector<std::string> traced_cp{"/usr/bin/strace", "-c", "-f", "-o", strace_output + kind + ".cp"};
        traced_cp.insert(traced_cp.end(), cp_args.begin(), cp_args.end());
        run_ms(traced_cp, inst.root());
        fs::remove_all(cp_dest);
        continue;
      }
      const auto run_cp = [&] {
        double cpu = 0;
        cp_ms.push_back(run_ms(cp_args, inst.root(), &cpu));
        cp_cpu.push_back(cpu);
        fs::remove_all(cp_dest);
      };
      // The floor's folders are named like the task's; turned photos are
      // not its business (it strips what an upright one loses).
      std::vector<std::string> floor_args{TARVO_COPY_FLOOR, floor_source.string(),
                                          (share.path() / "floor-cil").string(),
                                          (share.path() / "floor-archiv").string()};
      if (with_photos) {
        floor_args.insert(floor_args.end(), {"--strip", std::to_string(metadata_bytes)});
      }
      const auto run_floor = [&] {
        double cpu = 0;
        double user = 0;
        floor_ms.push_back(run_ms(floor_args, inst.root(), &cpu, &user));
        floor_cpu.push_back(cpu);
        floor_user.push_back(user);
      };
      const auto run_task = [&] {
        double cpu = 0;
        double user = 0;
        task_ms.push_back(run_ms(task_args, inst.root(), &cpu, &user));
        task_cpu.push_back(cpu);
        task_user.push_back(user);
      };
      // Each program runs first, second and third in turn: the one that
      // runs after the others' writes pays for reclaiming the page cache
      // they filled (with 10 files of 200 MB, the task run always last took
      // 2.7 times cp's CPU time; in turn, each of the three ranged from
      // about 450 ms to over 1 s, by the round).
      const std::array<std::function<void()>, 3> order = {run_cp, run_floor, run_task};
      for (int k = 0; k < 3; ++k) {
        order[static_cast<std::size_t>((r + k) % 3)]();
      }
    }
    Figures f{median(task_ms),
              median(cp_ms),
              median(floor_ms),
              median(task_cpu),
              median(cp_cpu),
              median(floor_cpu),
              median(task_user),
              median(floor_user),
              {},
              {}};
    for (std::size_t i = 0; i < task_cpu.size(); ++i) {
      f.rounds_cpu.push_back({cp_cpu[i], floor_cpu[i], task_cpu[i]});
      f.first.push_back(static_cast<int>((i + (strace_output.empty() ? 0 : 1)) % 3));
    }
    return f;
  };

  if (const char* other = std::getenv("TARVO_BENCH_OTHER_RUNTIME"); other != nullptr && *other != '\0') {
    // A second runtime root of the same name (which names the data root),
    // with the same shipped files and the other build's programs.
    const fs::path other_root = inst.root().parent_path() / "other-build" / inst.root().filename();
    fs::create_directories(other_root.parent_path());
    fs::copy(inst.root(), other_root, fs::copy_options::recursive);
    for (const auto& entry : fs::directory_iterator(other)) {
      const std::string name = entry.path().filename().string();
      if (name == "tarvo-launcher" || name.rfind("libtarvo-", 0) == 0) {
        fs::copy_file(entry.path(), other_root / name, fs::copy_options::overwrite_existing);
      }
    }
    const std::array<fs::path, 2> programs = {inst.executable(), other_root / "tarvo-launcher"};
    std::array<std::vector<double>, 2> times;
    for (int r = 0; r < runs * 2; ++r) {
      const std::size_t which = static_cast<std::size_t>((r + r / 2) % 2);  // A B B A A B …
      fs::remove_all(klienti);
      fs::remove_all(share.path() / "2025-10 Říjen");
      test_support::write_file(klienti / ("9. Bench " + std::to_string(round++)) / "f0.bin", contents[0]);
      times[which].push_back(run_ms({programs[which].string(), "--run-task", "kopirovat_data_na_server"}, inst.root()));
    }
    std::printf(
        "fixed start cost, one %d KiB file, %d runs each in turns: this build %.1f ms, other build %.1f ms; "
        "ratio %.3f\n",
        kib, runs, median(times[0]), median(times[1]), median(times[0]) / median(times[1]));
  }

  const Figures fixed = measure(false, 1);
  const Figures many = measure(false, files);
  std::printf("runs: %d (median, interleaved), %d files of %d KiB (%.1f MiB)\n", runs, files, kib,
              files * kib / 1024.0);
  std::printf("fixed start cost (a run with one %d KiB file): task %.1f ms, copy_floor %.1f ms\n", kib, fixed.task,
              fixed.floor);
  std::printf("cp -p (floor): %.1f ms; task: %.1f ms; ratio %.2fx; %.4f ms per file (task beyond its start)\n", many.cp,
              many.task, many.task / many.cp, (many.task - fixed.task) / files);
  std::printf("copy_floor (same system calls): %.1f ms; ratio %.2fx whole, %.2fx beyond the start costs\n", many.floor,
              many.task / many.floor, (many.task - fixed.task) / (many.floor - fixed.floor));
  std::printf(
      "CPU (user + system): cp -p %.1f ms; task %.1f ms, %.1f ms beyond its fixed start; ratio %.2fx, %.2fx beyond\n",
      many.cp_cpu, many.task_cpu, many.task_cpu - fixed.task_cpu, many.task_cpu / many.cp_cpu,
      (many.task_cpu - fixed.task_cpu) / many.cp_cpu);
  std::printf(
      "CPU against copy_floor: %.1f / %.1f ms = %.2fx (user %.1f / %.1f ms); beyond the start costs %.2fx "
      "(user %.1f / %.1f ms)\n",
      many.task_cpu, many.floor_cpu, many.task_cpu / many.floor_cpu, many.task_user, many.floor_user,
      (many.task_cpu - fixed.task_cpu) / (many.floor_cpu - fixed.floor_cpu), many.task_user - fixed.task_user,
      many.floor_user - fixed.floor_user);
  static constexpr const char* NAMES[] = {"cp -p", "copy_floor", "task"};
  for (std::size_t i = 0; i < many.rounds_cpu.size(); ++i) {
    std::printf("  round %zu CPU: cp -p %.1f, copy_floor %.1f, task %.1f ms (%s first)\n", i + 1, many.rounds_cpu[i][0],
                many.rounds_cpu[i][1], many.rounds_cpu[i][2], NAMES[many.first[i]]);
  }
  if (photos > 0) {
    for (const bool turned : {false, true}) {
      const Figures day = measure(true, photos, turned);
      std::printf(
          "%d photos of 3000x4000 (%.2f MB, %s) with metadata removal: cp -p %.1f ms; task %.1f ms, "
          "%.1f ms beyond its fixed start cost; ratio %.2fx; %.1f ms per photo beyond cp\n",
          photos, day_photos[0].size() / 1e6, turned ? "every other one turned" : "upright", day.cp, day.task,
          day.task - fixed.task, (day.task - fixed.task) / day.cp, (day.task - fixed.task - day.cp) / photos);
      if (!turned) {
        std::printf("  copy_floor (same system calls): %.1f ms; ratio %.2fx beyond the start costs\n", day.floor,
                    (day.task - fixed.task) / (day.floor - fixed.floor));
      }
    }
  }
  return 0;
}
