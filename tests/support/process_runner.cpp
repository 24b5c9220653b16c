#include "support/process_runner.h"

#include "runtime/text.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <cstdint>
#include <fstream>
#include <stdexcept>

namespace test_support {

namespace {

#ifdef _WIN32
// A Windows main thread gets the stack its executable's header asks for:
// SizeOfStackReserve of the PE32+ optional header, which is rewritten here.
void set_stack_reserve(const std::filesystem::path& program, std::uint64_t bytes) {
  std::fstream file(program, std::ios::in | std::ios::out | std::ios::binary);
  const auto read_at = [&file](std::streamoff at, char* into, std::streamsize size) {
    file.seekg(at);
    file.read(into, size);
    if (!file) throw std::runtime_error("the executable's header cannot be read");
  };
  char at_bytes[4];
  read_at(0x3C, at_bytes, 4);
  std::uint32_t pe = 0;
  for (int i = 3; i >= 0; --i) pe = (pe << 8) | static_cast<unsigned char>(at_bytes[i]);
  char signature[4];
  read_at(pe, signature, 4);
  char magic[2];
  const std::streamoff optional = static_cast<std::streamoff>(pe) + 24;
  read_at(optional, magic, 2);
  if (std::string(signature, 4) != std::string("PE\0\0", 4) || magic[0] != 0x0B || magic[1] != 0x02) {
    throw std::runtime_error("not a PE32+ executable: " + runtime::path_to_utf8(program));
  }
  char value[8];
  for (int i = 0; i < 8; ++i) value[i] = static_cast<char>((bytes >> (8 * i)) & 0xFF);
  file.seekp(optional + 72);
  file.write(value, 8);
  if (!file.flush()) throw std::runtime_error("the executable's header cannot be written");
}
#endif

}  // namespace

RunResult run_program_on_stack(const std::filesystem::path& program, const std::vector<std::string>& args,
                               int stack_kib, const RunOptions& options) {
#ifdef _WIN32
  set_stack_reserve(program, static_cast<std::uint64_t>(stack_kib) * 1024);
  return run_program(program, args, options);
#else
  std::vector<std::string> shell_args = {"-c", "ulimit -s " + std::to_string(stack_kib) + " && exec \"$0\" \"$@\"",
                                         program.string()};
  shell_args.insert(shell_args.end(), args.begin(), args.end());
  return run_program("/bin/sh", shell_args, options);
#endif
}

RunResult run_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const RunOptions& options) {
  QProcess process;
  QStringList qargs;
  for (const auto& a : args) {
    qargs << QString::fromStdString(a);
  }
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const auto& [k, v] : options.extra_env) {
    env.insert(QString::fromStdString(k), QString::fromStdString(v));
  }
  for (const auto& k : options.remove_env) {
    env.remove(QString::fromStdString(k));
  }
  process.setProcessEnvironment(env);
  const auto cwd = options.working_directory.empty() ? program.parent_path() : options.working_directory;
  process.setWorkingDirectory(QString::fromStdString(runtime::path_to_utf8(cwd)));
  process.start(QString::fromStdString(runtime::path_to_utf8(program)), qargs);
  RunResult result;
  if (!process.waitForStarted(10000)) {
    result.err = process.errorString().toStdString();
    return result;
  }
  if (!options.standard_input.empty()) {
    process.write(options.standard_input.data(), static_cast<qint64>(options.standard_input.size()));
  }
  process.closeWriteChannel();
  if (!process.waitForFinished(static_cast<int>(options.timeout.count()))) {
    result.timed_out = true;
    process.kill();
    process.waitForFinished(5000);
  }
  result.out = process.readAllStandardOutput().toStdString();
  result.err = process.readAllStandardError().toStdString();
  result.crashed = process.exitStatus() == QProcess::CrashExit;
  result.exit_code = process.exitCode();
  return result;
}

}  // namespace test_support
