// Linux secret protection: AES-256-GCM under a random key of the user's own,
// kept in a file of mode 0600 in the user's configuration folder. The data
// root may be copied or shared; the key never lies there, so a copied
// configuration does not open elsewhere, as with the Windows user protection.

#include "platform/file_durability.h"
#include "platform/platform.h"
#include "platform/posix/posix_io.h"
#include "platform/secret_store.h"
#include "runtime/crypto.h"

#include <string.h>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr std::size_t KEY_SIZE = 32;
constexpr std::size_t NONCE_SIZE = 12;
constexpr std::size_t TAG_SIZE = 16;
// Bound into every sealed value, so that bytes sealed for another purpose or
// by another version of the format never open as a secret of ours.
constexpr std::string_view ASSOCIATED_DATA = "tarvo-launcher secret v1";
// First line of the key file; the second holds the key in hexadecimal.
constexpr std::string_view KEY_FILE_HEADER = "tarvo-launcher secret key v1";

using Key = std::array<unsigned char, KEY_SIZE>;

static_assert(KEY_SIZE == runtime::crypto::AES_KEY_SIZE && NONCE_SIZE == runtime::crypto::GCM_NONCE_SIZE &&
              TAG_SIZE == runtime::crypto::GCM_TAG_SIZE);

// Overwrites the bytes in a way the compiler may not drop as a dead store.
void wipe(void* bytes, std::size_t size) {
  ::explicit_bzero(bytes, size);
}

// Wipes the key from memory when it goes out of scope.
struct KeyGuard {
  Key key{};
  ~KeyGuard() { wipe(key.data(), key.size()); }
};

std::string system_reason(int error) {
  return std::strerror(error);
}

std::string config_home() {
  const auto xdg = get_env("XDG_CONFIG_HOME");
  if (xdg && !xdg->empty() && (*xdg)[0] == '/') {
    return *xdg;
  }
  return home_dir() + "/.config";
}

std::string key_folder() {
  return config_home() + "/tarvo-launcher";
}

// mkdir -p with mode 0700 for every folder it has to create.
void make_private_folders(const std::string& folder) {
  std::string partial;
  std::size_t pos = 0;
  while (pos != std::string::npos) {
    pos = folder.find('/', pos + 1);
    partial = folder.substr(0, pos);
    if (partial.empty()) {
      continue;
    }
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
      throw std::runtime_error("nelze vytvořit složku klíče " + partial + ": " + system_reason(errno));
    }
  }
}

std::string to_hex(const Key& key) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (const unsigned char b : key) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 0x0F]);
  }
  return out;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The key from the file's text; absent when the text is not a key file of ours.
bool parse_key_file(const std::string& text, Key& key) {
  const std::string expected_head = std::string(KEY_FILE_HEADER) + "\n";
  if (text.compare(0, expected_head.size(), expected_head) != 0) {
    return false;
  }
  std::string hex = text.substr(expected_head.size());
  while (!hex.empty() && (hex.back() == '\n' || hex.back() == '\r')) {
    hex.pop_back();
  }
  if (hex.size() != KEY_SIZE * 2) {
    return false;
  }
  for (std::size_t i = 0; i < KEY_SIZE; ++i) {
    const int hi = hex_value(hex[2 * i]);
    const int lo = hex_value(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) {
      return false;
    }
    key[i] = static_cast<unsigned char>(hi * 16 + lo);
  }
  wipe(hex.data(), hex.size());
  return true;
}

enum class KeyRead { found, missing, broken };

KeyRead read_key(const std::string& path, Key& key) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    return errno == ENOENT ? KeyRead::missing : KeyRead::broken;
  }
  std::string text;
  char buffer[256];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0 || text.size() > 4096) {
      break;
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  const bool ok = parse_key_file(text, key);
  wipe(text.data(), text.size());
  wipe(buffer, sizeof buffer);
  return ok ? KeyRead::found : KeyRead::broken;
}

constexpr std::string_view KEY_FILE_NAME = "secret.key";
constexpr std::string_view SIDE_SUFFIX = ".tarvo-tmp";

// Candidates of creations that a kill interrupted: ".secret.key.<pid>-<hex>
// .tarvo-tmp" of a process that is gone. A living creator's file stays.
void remove_dead_candidates(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) {
    return;
  }
  const std::string prefix = "." + std::string(KEY_FILE_NAME) + ".";
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name.size() <= prefix.size() + SIDE_SUFFIX.size() || name.substr(0, prefix.size()) != prefix ||
        name.substr(name.size() - SIDE_SUFFIX.size()) != SIDE_SUFFIX) {
      continue;
    }
    const std::string_view writer = name.substr(prefix.size(), name.find('-', prefix.size()) - prefix.size());
    if (writer.empty() || writer.size() > 18 || writer.find_first_not_of("0123456789") != std::string_view::npos) {
      continue;
    }
    if (!process_is_alive(std::stoll(std::string(writer)))) {
      ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
  }
  ::closedir(dir);
}

// The existing key, or a new one. Two processes may get here at once: each
// writes its candidate to a private side file and links it to the key name;
// link never replaces an existing file, so the first one wins and the other
// reads the winner's key. A key that values were sealed with is never lost.
void load_or_create_key(Key& key) {
  const std::string path = secret_key_file_path();
  switch (read_key(path, key)) {
    case KeyRead::found:
      return;
    case KeyRead::broken:
      // Replacing it would make every value sealed with it unreadable.
      throw std::runtime_error("soubor klíče " + path + " nelze přečíst nebo není platný");
    case KeyRead::missing:
      break;
  }
  make_private_folders(key_folder());
  Key fresh{};
  if (!runtime::crypto::random_bytes(fresh.data(), fresh.size())) {
    throw std::runtime_error("nelze získat náhodná data pro klíč");
  }
  std::string text = std::string(KEY_FILE_HEADER) + "\n" + to_hex(fresh) + "\n";
  wipe(fresh.data(), fresh.size());
  // Threads of one process share the pid; the random part keeps their side
  // files apart too.
  unsigned char tag[4];
  if (!runtime::crypto::random_bytes(tag, sizeof tag)) {
    wipe(text.data(), text.size());
    throw std::runtime_error("nelze získat náhodná data pro klíč");
  }
  remove_dead_candidates(key_folder());
  std::string side = key_folder() + "/." + std::string(KEY_FILE_NAME) + "." + std::to_string(::getpid()) + "-";
  for (std::size_t i = 0; i < 4; ++i) {
    side += "0123456789abcdef"[tag[i] >> 4];
    side += "0123456789abcdef"[tag[i] & 0x0F];
  }
  side += SIDE_SUFFIX;
  const int fd = ::open(side.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    wipe(text.data(), text.size());
    throw std::runtime_error("nelze vytvořit soubor klíče " + path + ": " + system_reason(errno));
  }
  const bool written = ::fchmod(fd, 0600) == 0 && posix::write_all(fd, text) == 0 && ::fsync(fd) == 0;
  wipe(text.data(), text.size());
  ::close(fd);
  if (!written) {
    const int error = errno;
    ::unlink(side.c_str());
    throw std::runtime_error("nelze zapsat soubor klíče " + path + ": " + system_reason(error));
  }
  const int linked = ::link(side.c_str(), path.c_str());
  const int link_error = errno;
  ::unlink(side.c_str());
  if (linked != 0 && link_error != EEXIST) {
    throw std::runtime_error("nelze uložit soubor klíče " + path + ": " + system_reason(link_error));
  }
  // Values are sealed with the key as soon as this returns; its name must
  // survive a power cut as surely as they do.
  if (const std::error_code flushed = flush_folder_to_disk(key_folder())) {
    throw std::runtime_error("nelze uložit soubor klíče " + path + ": " + flushed.message());
  }
  if (read_key(path, key) != KeyRead::found) {
    throw std::runtime_error("soubor klíče " + path + " nelze přečíst nebo není platný");
  }
}

const unsigned char* bytes_of(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

// nonce || ciphertext || tag, with the fixed associated data bound in.
bool seal(const Key& key, const std::array<unsigned char, NONCE_SIZE>& nonce, std::string_view plain,
          unsigned char* out) {
  std::memcpy(out, nonce.data(), NONCE_SIZE);
  return runtime::crypto::aes256gcm_seal(key.data(), nonce.data(), ASSOCIATED_DATA, plain, out + NONCE_SIZE);
}

// False when the tag does not match: another key, or damaged bytes.
bool open_sealed(const Key& key, std::string_view sealed, std::string& plain) {
  const auto* in = bytes_of(sealed);
  const std::size_t body_size = sealed.size() - NONCE_SIZE - TAG_SIZE;
  plain.assign(body_size, '\0');
  return runtime::crypto::aes256gcm_open(key.data(), in, ASSOCIATED_DATA, sealed.substr(NONCE_SIZE, body_size),
                                         in + NONCE_SIZE + body_size, reinterpret_cast<unsigned char*>(plain.data()));
}

}  // namespace

std::string secret_protection_scheme() {
  return "aes-256-gcm";
}

std::string secret_key_file_path() {
  return key_folder() + "/" + std::string(KEY_FILE_NAME);
}

SecretKeyFileCheck check_secret_key_file() {
  SecretKeyFileCheck check;
  const std::string path = secret_key_file_path();
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    check.state = error == ENOENT ? SecretKeyFileState::absent : SecretKeyFileState::unreadable;
    check.detail = system_reason(error);
    return check;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    check.state = SecretKeyFileState::unreadable;
    check.detail = system_reason(errno);
  } else if ((info.st_mode & 077) == 0) {
    check.state = SecretKeyFileState::private_to_user;
  } else if (::fchmod(fd, 0600) == 0) {
    check.state = SecretKeyFileState::tightened;
  } else {
    check.state = SecretKeyFileState::too_open;
    check.detail = system_reason(errno);
  }
  ::close(fd);
  return check;
}

std::string protect_for_current_user(std::string_view plain) {
  KeyGuard guard;
  load_or_create_key(guard.key);
  std::array<unsigned char, NONCE_SIZE> nonce{};
  if (!runtime::crypto::random_bytes(nonce.data(), nonce.size())) {
    throw std::runtime_error("nelze získat náhodná data");
  }
  std::string sealed(NONCE_SIZE + plain.size() + TAG_SIZE, '\0');
  if (!seal(guard.key, nonce, plain, reinterpret_cast<unsigned char*>(sealed.data()))) {
    wipe(sealed.data(), sealed.size());
    throw std::runtime_error("šifrování AES-256-GCM selhalo");
  }
  return sealed;
}

std::optional<std::string> unprotect_for_current_user(std::string_view sealed) {
  if (sealed.size() < NONCE_SIZE + TAG_SIZE) {
    return std::nullopt;
  }
  KeyGuard guard;
  if (read_key(secret_key_file_path(), guard.key) != KeyRead::found) {
    return std::nullopt;
  }
  std::string plain;
  if (!open_sealed(guard.key, sealed, plain)) {
    wipe(plain.data(), plain.size());
    return std::nullopt;
  }
  return plain;
}

}  // namespace platform
