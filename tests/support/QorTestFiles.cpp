/*
 * Makes, reads and removes the files and folders that tests work on, and reports trouble as
 * failures of the running test. Helpers that return nothing use ASSERT macros, which leave only
 * the helper, so the calling test goes on; those that return a value use ADD_FAILURE and still
 * return something. The two scope classes do their work in the constructor and undo it in the
 * destructor, through error codes rather than exceptions.
 */
#include "QorTestFiles.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace fs = std::filesystem;

namespace {

std::string TestNameForPath() {
  std::string name = "qor-test";
  if (const auto* info = ::testing::UnitTest::GetInstance()->current_test_info()) {
    name += "-";
    name += info->name();
  }
  // Parameterized test names contain '/', which would split the path: "Sizes/0" ends up as
  // "qor-test-Sizes_0". The cast matters because isalnum is undefined for negative char values.
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') c = '_';
  }
  return name;
}

}  // namespace

QorTempDirectory::QorTempDirectory() : QorTempDirectory(fs::temp_directory_path().string()) {}

QorTempDirectory::QorTempDirectory(const std::string& parent) {
  std::string pattern = (fs::path(parent) / (TestNameForPath() + "-XXXXXX")).string();
  // mkdtemp overwrites the six X's in place, so `pattern` then holds the real name.
  if (::mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "cannot make a temporary directory from " << pattern;
  }
  path_ = pattern;
}

QorTestCurrentDirectory::QorTestCurrentDirectory(const std::string& path)
    : previous_(fs::current_path().string()) {
  std::error_code error;
  fs::current_path(path, error);
  if (error) ADD_FAILURE() << "cannot change into " << path << ": " << error.message();
}

QorTestCurrentDirectory::~QorTestCurrentDirectory() {
  std::error_code error;
  fs::current_path(previous_, error);
}

QorTempDirectory::~QorTempDirectory() {
  std::error_code error;
  fs::remove_all(path_, error);
  EXPECT_FALSE(error) << "cannot remove " << path_ << ": " << error.message();
}

std::string QorTempDirectory::Child(std::string_view relative) const {
  return path_ + "/" + std::string(relative);
}

void QorWriteTestFile(const std::string& path, std::string_view contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  // Closing flushes the buffer, so a write that fails only then still shows in the check below.
  out.close();
  ASSERT_TRUE(out) << "cannot write " << path;
}

std::string QorReadTestFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ADD_FAILURE() << "cannot read " << path;
    return "";
  }
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

std::map<std::string, std::string> QorSnapshotTestTree(const std::string& root) {
  std::map<std::string, std::string> entries;
  // The iterator does not descend into links, but is_directory follows them: a link to a folder
  // appears as "<folder>" without its contents. The map sorts by name, so two snapshots compare
  // equal whatever order the directory is read in.
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = fs::relative(entry.path(), root).string();
    entries[name] = entry.is_directory() ? "<folder>" : "file: " + QorReadTestFile(entry.path());
  }
  return entries;
}

bool QorTestPathExists(const std::string& path) {
  std::error_code error;
  // symlink_status looks at the link itself, not its target. An error gives a status that counts
  // as not existing.
  return fs::exists(fs::symlink_status(path, error));
}

void QorMakeTestDirectory(const std::string& path) {
  std::error_code error;
  // create_directory returns false without an error when the folder is already there, so that
  // fails the test too.
  ASSERT_TRUE(fs::create_directory(path, error)) << path << ": " << error.message();
}

void QorMakeSparseTestFile(const std::string& path, std::int64_t size) {
  QorWriteTestFile(path, "");
  std::error_code error;
  // The file has to exist before it can be resized; growing it leaves a hole that reads as zeros.
  fs::resize_file(path, static_cast<std::uintmax_t>(size), error);
  ASSERT_FALSE(error) << path << ": " << error.message();
}

void QorMakeTestSymlink(const std::string& target, const std::string& linkPath) {
  std::error_code error;
  fs::create_symlink(target, linkPath, error);
  ASSERT_FALSE(error) << linkPath << " -> " << target << ": " << error.message();
}

void QorMakeTestFifo(const std::string& path) {
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path << ": " << std::strerror(errno);
}

void QorMakeTestSocket(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Strictly less, to leave room for the terminating zero that the copy includes.
  ASSERT_LT(path.size(), sizeof(address.sun_path)) << path;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
  // Saved before close, which may change errno. Closing leaves the socket's name in the file
  // system.
  const int error = errno;
  ::close(fd);
  ASSERT_EQ(bound, 0) << path << ": " << std::strerror(error);
}
