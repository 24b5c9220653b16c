/*
 * Starts a program through QProcess with an adjusted copy of this process's environment, feeds it
 * the given input, waits up to the time limit and returns its output and exit state in a
 * RunResult.
 */
#include "support/process_runner.h"

#include <QProcess>
#include <QProcessEnvironment>

namespace test_support {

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
  // Removals come after additions, so a name in both lists ends up absent.
  for (const auto& k : options.remove_env) {
    env.remove(QString::fromStdString(k));
  }
  process.setProcessEnvironment(env);
  const auto cwd = options.working_directory.empty() ? program.parent_path() : options.working_directory;
  process.setWorkingDirectory(QString::fromStdString(cwd.string()));
  process.start(QString::fromStdString(program.string()), qargs);
  RunResult result;
  // A program that cannot start leaves exit_code at -1, with the reason in err.
  if (!process.waitForStarted(10000)) {
    result.err = process.errorString().toStdString();
    return result;
  }
  if (!options.standard_input.empty()) {
    process.write(options.standard_input.data(), static_cast<qint64>(options.standard_input.size()));
  }
  // Qt closes the channel once pending input is written; a program reading to the end of its input
  // would otherwise run into the limit.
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
