// Files and folders for tests: a temporary directory that removes itself, and helpers to
// make and read files. These use the standard library only, never the code under test.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

// A fresh directory under the system's temporary directory, named after the running test;
// it and everything in it are removed when the object goes.
class QorTempDirectory {
 public:
  QorTempDirectory();
  // The same under `parent`.
  explicit QorTempDirectory(const std::string& parent);
  ~QorTempDirectory();
  QorTempDirectory(const QorTempDirectory&) = delete;
  QorTempDirectory& operator=(const QorTempDirectory&) = delete;

  const std::string& Path() const { return path_; }
  // Path() + "/" + relative.
  std::string Child(std::string_view relative) const;

 private:
  std::string path_;
};

// Makes `path` the current directory while the object lives; the previous one comes back.
class QorTestCurrentDirectory {
 public:
  explicit QorTestCurrentDirectory(const std::string& path);
  ~QorTestCurrentDirectory();
  QorTestCurrentDirectory(const QorTestCurrentDirectory&) = delete;
  QorTestCurrentDirectory& operator=(const QorTestCurrentDirectory&) = delete;

 private:
  std::string previous_;
};

void QorWriteTestFile(const std::string& path, std::string_view contents);
// The whole contents; a test failure (and "") when the file cannot be read.
std::string QorReadTestFile(const std::string& path);
// Every entry below `root` by its relative path: "<folder>" for a folder, "file: " and the
// contents for anything else.
std::map<std::string, std::string> QorSnapshotTestTree(const std::string& root);
// True when something (a dangling link included) has that name.
bool QorTestPathExists(const std::string& path);
void QorMakeTestDirectory(const std::string& path);
// A file of `size` bytes that takes (almost) no room on disk.
void QorMakeSparseTestFile(const std::string& path, std::int64_t size);
void QorMakeTestSymlink(const std::string& target, const std::string& linkPath);
// A FIFO with nobody at either end, and a socket that nobody listens on any more.
void QorMakeTestFifo(const std::string& path);
void QorMakeTestSocket(const std::string& path);
