// Whole-file reads: the size the system reports is only a hint, and a
// buffer used again holds the new file's bytes and nothing of the old.

#include "runtime/text.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

namespace fs = std::filesystem;

namespace {

void write_bytes(const fs::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary);
  out << bytes;
}

}  // namespace

TEST(ReadFileBytes, WholeFilesIntoAReusedBuffer) {
  test_support::TempDir dir;
  std::string big(3 * 1024 * 1024 + 17, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31 % 251);
  struct Case {
    const char* name;
    std::string bytes;
  };
  // (Not "nul.bin": NUL is the null device on Windows, whatever follows it.)
  const Case cases[] = {
      {"big.bin", big}, {"empty.bin", ""}, {"zero-bytes.bin", std::string("a\0b\0", 4)}, {"one.txt", "x"}};
  // The big file first: the later, smaller ones must not keep its tail.
  std::string buffer;
  for (const Case& c : cases) {
    write_bytes(dir / c.name, c.bytes);
    runtime::read_file_bytes_into(dir / c.name, buffer);
    EXPECT_EQ(buffer.size(), c.bytes.size()) << c.name;
    EXPECT_TRUE(buffer == c.bytes) << c.name;
    EXPECT_TRUE(runtime::read_file_bytes(dir / c.name) == c.bytes) << c.name;
  }
  // A system file says it has no bytes and has some.
  runtime::read_file_bytes_into("/proc/self/status", buffer);
  EXPECT_THAT(buffer, ::testing::HasSubstr("Name:"));
  EXPECT_GT(buffer.size(), 100u);
}

TEST(ReadFileBytes, WhatCannotBeReadThrowsWithThePath) {
  test_support::TempDir dir;
  std::string buffer;
  for (const fs::path& path : {dir / "missing.bin", dir.path()}) {
    try {
      runtime::read_file_bytes_into(path, buffer);
      ADD_FAILURE() << path << " was read";
    } catch (const std::runtime_error& error) {
      EXPECT_THAT(error.what(), ::testing::HasSubstr(path.string())) << path;
    }
  }
}
