#include "runtime/errors.h"
#include "runtime/text.h"

#include <cstdio>

namespace runtime {

namespace {

// Deeper chains are cut off; no error of ours nests this deep.
constexpr int MAX_CAUSES = 9;

void write_causes(const std::exception& error, int depth) {
  if (depth >= MAX_CAUSES) {
    return;
  }
  try {
    std::rethrow_if_nested(error);
  } catch (const std::exception& inner) {
    write_stderr_line("   příčina: " + std::string(inner.what()));
    write_causes(inner, depth + 1);
  } catch (...) {
    write_stderr_line("   příčina: neznámá chyba");
  }
}

}  // namespace

void write_stderr_line(std::string_view text) {
  // Error texts quote outside values (paths, cells, answers): one line each.
  const std::string line = one_line(text);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

void write_error_chain(std::string_view head, const std::exception& error) {
  write_stderr_line(std::string(head) + error.what());
  write_causes(error, 0);
}

int report_registry_error(const RegistryError& error) {
  write_stderr_line(error.what());
  return 1;
}

}  // namespace runtime
