// Every writer of a file the technician or the program depends on, killed
// with SIGKILL in the middle of its work again and again: the file holds the
// old or the new content, and the writer's next write leaves no side file.

#include "launcher/text_file.h"
#include "platform/secret_store.h"
#include "runtime/config_utils.h"
#include "runtime/json_file.h"
#include "runtime/layout_migration.h"
#include "runtime/path_registry.h"
#include "runtime/runtime_roots.h"
#include "runtime/safe_write.h"
#include "runtime/secrets.h"
#include "support/installation.h"
#include "support/kill_loop.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>

using namespace runtime;
using test_support::read_file;
using test_support::write_file;

namespace {

// Big enough that most kills land inside a write.
std::string version(int i) {
  return std::string((i % 2 ? 2 : 3) << 20, i % 2 ? 'B' : 'A') + (i % 2 ? "b" : "a");
}
bool is_version(const std::string& text) {
  return text == version(0) || text == version(1);
}

struct Writer {
  // The file written, and the folder its side files would be in.
  std::function<fs::path()> target;
  // Writes version i (runs in the child, and once more in the test).
  std::function<void(int i)> write;
  // The target after a kill is whole.
  std::function<bool()> whole;
};

fs::path copy_source(int i) {
  return get_runtime_root() / (i % 2 ? "zdroj-b.bin" : "zdroj-a.bin");
}

const std::map<std::string, Writer>& writers() {
  static const std::map<std::string, Writer> table = {
      {"config",
       {[] { return resolve_path(get_main_config_path()); },
        [](int i) {
          Json config = Json::object();
          config["technik_jmeno"] = version(i);
          write_main_config(config);
        },
        [] {
          const Json config = read_json_file(resolve_path(get_main_config_path()));
          return is_version(config.at("technik_jmeno").get<std::string>());
        }}},
      {"data_root_pointer",
       {[] { return get_data_root_config_path(); },
        [](int i) { save_data_root_config(get_runtime_root() / (i % 2 ? "data-b" : "data-a")); },
        [] {
          const auto root = load_data_root_config();
          return root && (root->filename() == "data-a" || root->filename() == "data-b");
        }}},
      {"editor",
       {[] { return get_runtime_root() / "sms.txt"; },
        [](int i) {
          const auto outcome = launcher::save_text_file(get_runtime_root() / "sms.txt", version(i));
          if (outcome.kind != launcher::SaveOutcome::Kind::saved) throw std::runtime_error(outcome.error);
        },
        [] {
          const fs::path file = get_runtime_root() / "sms.txt";
          const fs::path backup = get_runtime_root() / "sms.txt.bak";
          return is_version(read_file(file)) && (!fs::exists(backup) || is_version(read_file(backup)));
        }}},
      {"migration_copy",
       {[] { return get_runtime_root() / "kopie" / "velky.bin"; },
        [](int i) { copy_file_through_side_file(copy_source(i), get_runtime_root() / "kopie" / "velky.bin"); },
        [] { return is_version(read_file(get_runtime_root() / "kopie" / "velky.bin")); }}},
      // The key is made once per user; the child takes it away each time to
      // make it again, so that the kills find creations.
      {"key",
       {[] { return fs::path(platform::secret_key_file_path()); },
        [](int) {
          std::error_code ignored;
          fs::remove(platform::secret_key_file_path(), ignored);
          (void)protect_secret("x");
        },
        [] {
          const fs::path key = platform::secret_key_file_path();
          return !fs::exists(key) || read_file(key).rfind("tarvo-launcher secret key v1\n", 0) == 0;
        }}},
  };
  return table;
}

std::size_t side_files_in(const fs::path& folder) {
  std::size_t count = 0;
  for (const auto& e : fs::directory_iterator(folder)) count += is_safe_write_side_file(e.path()) ? 1 : 0;
  return count;
}

}  // namespace

// Started by the tests below as a child of their own.
TEST(KilledWriterChild, DISABLED_WritesUntilKilled) {
  const char* name = std::getenv("TARVO_TEST_WRITER");
  const char* root = std::getenv("TARVO_TEST_ROOT");
  ASSERT_TRUE(name && root);
  const runtime::RuntimeIdentityScope identity(root, fs::path(root) / "tarvo-launcher");
  const Writer& writer = writers().at(name);
  test_support::announce_writing();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (int i = 0; std::chrono::steady_clock::now() < deadline; ++i) writer.write(i);
  FAIL() << "not killed";
}

class KilledWriter : public ::testing::TestWithParam<std::string> {};

TEST_P(KilledWriter, LeavesAWholeFileAndItsNextWriteNoSideFile) {
  test_support::TestInstallation inst(test_support::bare_installation());
  const Writer& writer = writers().at(GetParam());
  write_file(copy_source(0), version(0));
  write_file(copy_source(1), version(1));
  writer.write(1);
  const fs::path folder = writer.target().parent_path();

  test_support::KillLoopOptions loop;
  loop.args = {"--gtest_filter=KilledWriterChild.DISABLED_WritesUntilKilled", "--gtest_also_run_disabled_tests"};
  loop.extra_env = {{"TARVO_TEST_WRITER", GetParam()}, {"TARVO_TEST_ROOT", inst.root().string()}};
  std::size_t rounds_with_side_file = 0;
  test_support::kill_while_writing(test_support::current_test_program(), loop, [&](int round) {
    ASSERT_TRUE(writer.whole()) << "round " << round;
    rounds_with_side_file += side_files_in(folder) > 0 ? 1 : 0;
  });
  const std::size_t left_before = side_files_in(folder);
  writer.write(0);
  const std::size_t left_after = side_files_in(folder);
  std::printf("%s: %zu of %d kills left a side file; %zu there before the next write, %zu after it\n",
              GetParam().c_str(), rounds_with_side_file, loop.rounds, left_before, left_after);
  EXPECT_EQ(left_after, 0u);
  EXPECT_TRUE(writer.whole());
}

// Named after the writer, so that a list of cases can name one.
INSTANTIATE_TEST_SUITE_P(Writers, KilledWriter,
                         ::testing::Values("config", "data_root_pointer", "editor", "migration_copy", "key"),
                         [](const ::testing::TestParamInfo<std::string>& writer) { return writer.param; });
