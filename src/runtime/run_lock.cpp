#include "runtime/run_lock.h"

#include "platform/file_lock.h"
#include "runtime/errors.h"
#include "runtime/log_utils.h"
#include "runtime/runtime_roots.h"

#include <QCryptographicHash>

#include <utility>

namespace runtime {

RunLock::RunLock(RunLock&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

RunLock& RunLock::operator=(RunLock&& other) noexcept {
  if (this != &other) {
    platform::release_file_lock(handle_);
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

RunLock::~RunLock() {
  platform::release_file_lock(handle_);
}

std::string data_root_key() {
  // The Windows comparison form, so that two spellings of one folder (case,
  // separators, a link) share one lock.
  const std::string normalised = windows_normcase(get_data_root());
  const QByteArray digest =
      QCryptographicHash::hash(QByteArray(normalised.data(), static_cast<qsizetype>(normalised.size())),
                               QCryptographicHash::Sha256)
          .toHex();
  return digest.left(16).toStdString();
}

fs::path run_lock_path(std::string_view name) {
  return get_runtime_state_root() / "locks" / path_from_utf8(std::string(name) + "-" + data_root_key() + ".lock");
}

RunLockAttempt try_run_lock(std::string_view name) {
  RunLockAttempt result;
  fs::path path;
  try {
    path = run_lock_path(name);
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
  } catch (const std::exception& e) {
    result.lock.emplace();
    result.error = e.what();
    return result;
  }
  const platform::FileLockAttempt attempt = platform::try_lock_file(path_to_utf8(path));
  switch (attempt.state) {
    case platform::FileLockState::locked:
      result.lock.emplace(attempt.handle);
      break;
    case platform::FileLockState::held:
      result.held_elsewhere = true;
      break;
    case platform::FileLockState::failed:
      result.lock.emplace();
      result.error = path_to_utf8(path) + ": " + attempt.error;
      break;
  }
  return result;
}

RunLock hold_run_lock_or_exit(std::string_view name, std::string_view busy_message) {
  RunLockAttempt attempt = try_run_lock(name);
  if (attempt.held_elsewhere) {
    log_err(busy_message);
    throw TaskExit{1};
  }
  if (!attempt.error.empty()) {
    log_warn("⚠️ Nelze vytvořit zámek souběžného běhu (" + attempt.error +
             "). Pokračuji bez ochrany před druhým během.");
  }
  return std::move(*attempt.lock);
}

}  // namespace runtime
