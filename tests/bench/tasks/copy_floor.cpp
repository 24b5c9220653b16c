// The floor of the copy benchmark: a plain program that makes the system
// calls the copy task cannot do without for one client folder, and nothing
// else. It lists the folder and looks at each file (the size estimate), makes
// the destination, and per file copies into an unnamed file that one link
// names, checks the copy's size by its name, and moves the original into the
// archive; the resume record is written through a renamed side file before
// the first copy and again after every 256 files or 32 MiB, and removed at
// the end.
//
// With --strip N each file is first cleaned the way a photo is: read whole,
// written without N bytes after its first two into a side file, flushed and
// renamed over the original (the folder is not flushed, as in the task).
//
//   copy_floor <source folder> <destination folder> <archive folder> [--strip N]

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

[[noreturn]] void die(const char* what, const std::string& path) {
  std::fprintf(stderr, "copy_floor: %s %s: %s\n", what, path.c_str(), std::strerror(errno));
  std::exit(2);
}

void write_all(int fd, const char* data, std::size_t size, const std::string& path) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) die("write", path);
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

// A record of the size the task writes for this many files.
void write_state(const std::string& state, std::size_t records) {
  std::string text = "{\n";
  for (std::size_t i = 0; i < records; ++i) {
    text += "  \"f" + std::to_string(i) +
            ".bin\": {\n    \"dest_name\": \"9. Bench (1).bin\",\n    \"used_n\": 1,\n    \"size\": 8192,\n"
            "    \"mtime_ns\": 1760000000123456789\n  },\n";
  }
  text += "}\n";
  const std::string side = state + ".side";
  const int fd = ::open(side.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) die("create", side);
  write_all(fd, text.data(), text.size(), side);
  if (::close(fd) != 0) die("close", side);
  if (::rename(side.c_str(), state.c_str()) != 0) die("rename", state);
}

void strip(const std::string& file, std::size_t cut, std::vector<char>& buffer) {
  const int in = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (in < 0 || ::fstat(in, &st) != 0) die("open", file);
  const auto size = static_cast<std::size_t>(st.st_size);
  if (buffer.size() < size + 1) buffer.resize(size + 1);
  std::size_t got = 0;
  while (got <= size) {
    const ssize_t n = ::read(in, buffer.data() + got, size + 1 - got);
    if (n < 0) die("read", file);
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(in);
  if (got != size || size < 2 + cut) die("size of", file);
  const std::string side = file + ".side";
  const int out = ::open(side.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 0777);
  if (out < 0) die("create", side);
  write_all(out, buffer.data(), 2, side);
  write_all(out, buffer.data() + 2 + cut, size - 2 - cut, side);
  if (::fsync(out) != 0 || ::close(out) != 0) die("flush", side);
  if (::rename(side.c_str(), file.c_str()) != 0) die("rename", file);
}

void copy_one(const std::string& source, const std::string& dest_folder, const std::string& target) {
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (in < 0 || ::fstat(in, &st) != 0) die("open", source);
  const int out = ::open(dest_folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, st.st_mode & 0777);
  if (out < 0) die("create in", dest_folder);
  auto left = static_cast<std::size_t>(st.st_size);
  while (left > 0) {
    const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, left, 0);
    if (n <= 0) die("copy", source);
    left -= static_cast<std::size_t>(n);
  }
  const timespec times[2] = {st.st_atim, st.st_mtim};
  if (::futimens(out, times) != 0) die("time of", target);
  const std::string link = "/proc/self/fd/" + std::to_string(out);
  if (::linkat(AT_FDCWD, link.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) != 0) die("link", target);
  ::close(out);
  ::close(in);
  struct stat copy {};
  if (::stat(target.c_str(), &copy) != 0 || copy.st_size != st.st_size) die("verify", target);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 6) {
    std::fprintf(stderr, "usage: copy_floor <source> <destination> <archive> [--strip N]\n");
    return 2;
  }
  const std::string source = argv[1];
  const std::string destination = argv[2];
  const std::string archive = argv[3];
  const bool photos = argc == 6;
  const std::size_t cut = photos ? std::stoul(argv[5]) : 0;

  std::vector<std::string> names;
  DIR* dir = ::opendir(source.c_str());
  if (dir == nullptr) die("list", source);
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_type == DT_REG) names.emplace_back(entry->d_name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  std::vector<off_t> sizes;
  for (const auto& name : names) {
    struct stat st {};
    if (::stat((source + "/" + name).c_str(), &st) != 0) die("stat", name);
    sizes.push_back(st.st_size);
  }
  if (::mkdir(destination.c_str(), 0755) != 0 && errno != EEXIST) die("mkdir", destination);
  dir = ::opendir(destination.c_str());
  if (dir == nullptr) die("list", destination);
  while (::readdir(dir) != nullptr) {
  }
  ::closedir(dir);

  const std::string state = source + "/.state.json";
  std::vector<char> buffer;
  std::size_t planned = 0;
  off_t planned_bytes = 0;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string file = source + "/" + names[i];
    if (photos) strip(file, cut, buffer);
    if (planned == 0) {
      const std::size_t ahead = std::min<std::size_t>(256, names.size() - i);
      write_state(state, ahead);
      planned = ahead;
      planned_bytes = 0;
    }
    copy_one(file, destination,
             destination + "/9. Bench (" + std::to_string(i + 1) + ")" + names[i].substr(names[i].rfind('.')));
    if (i == 0 && ::mkdir(archive.c_str(), 0755) != 0 && errno != EEXIST) die("mkdir", archive);
    if (::rename(file.c_str(), (archive + "/" + names[i]).c_str()) != 0) die("archive", file);
    planned_bytes += sizes[i];
    --planned;
    if (planned_bytes >= 32 * 1024 * 1024) planned = 0;
  }
  if (::unlink(state.c_str()) != 0 && errno != ENOENT) die("remove", state);
  return 0;
}
