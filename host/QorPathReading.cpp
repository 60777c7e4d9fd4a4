/*
 * Explains a failed file-system call by looking at the disk after the failure and naming the first
 * obstacle it meets. QorReadFailedCall chooses a branch by operation name and number of strings;
 * the branches share KindAt, which classifies a path, and Existing and New, which turn that into
 * words. An empty string means "no obstacle found" at each level, so callers test for it before
 * adding to a reading. The disk may have changed since the call, so the result is a hint for a
 * message, not a proof of the cause.
 */
#include "QorPathReading.h"

#include <sys/stat.h>

#include <cstring>

// The header's extern declaration must be seen first: without it a const at namespace scope would
// stay private to this translation unit.
const char* const kQorStreamModes = R"("ForReading", "ForWriting" or "ForAppending")";

namespace {

// Other is whatever exists but is neither a regular file nor a folder, such as a device or a pipe.
enum class Kind { Nothing, File, Folder, Other };

// stat follows symbolic links, so a link to a folder counts as Folder and a dangling link as
// Nothing. A path that stat cannot reach for another reason, such as a folder without search
// permission, also reads as Nothing.
Kind KindAt(const std::string& path) {
  struct stat info;
  if (path.empty() || stat(path.c_str(), &info) != 0) return Kind::Nothing;
  if (S_ISDIR(info.st_mode)) return Kind::Folder;
  if (S_ISREG(info.st_mode)) return Kind::File;
  return Kind::Other;
}

// The folder that would hold `path` ("." for a bare name).
std::string ParentOf(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  // For "/a" the slash is at 0 and substr would give an empty path, which KindAt takes for
  // Nothing; hence the explicit "/". "/a/b/" has become "/a/b" by now and gives "/a".
  return slash == 0 ? "/" : path.substr(0, slash);
}

// True when `inner` names `outer` or something below it (as written, after dropping trailing
// separators).
bool Within(std::string inner, std::string outer) {
  while (inner.size() > 1 && inner.back() == '/') inner.pop_back();
  while (outer.size() > 1 && outer.back() == '/') outer.pop_back();
  // The character after the prefix decides: "/a/bc" starts with "/a/b" but has 'c' at position 4,
  // so it is not inside, while "/a/b/c" has '/' there. The root needs its own case because its
  // separator is already part of the prefix.
  return inner == outer ||
         (inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 &&
          (outer == "/" || inner[outer.size()] == '/'));
}

// With File wanted, Kind::Other passes without a remark; only a folder is named as the wrong kind.
std::string Existing(const std::string& path, Kind wanted) {
  Kind kind = KindAt(path);
  if (kind == Kind::Nothing) return "nothing at that path";
  if (wanted == Kind::Folder && kind != Kind::Folder) return "that is not a folder";
  if (wanted == Kind::File && kind == Kind::Folder) return "that is a folder, not a file";
  return "";
}

// What stops a new file or folder at `path` from being made.
std::string New(const std::string& path) {
  if (KindAt(ParentOf(path)) != Kind::Folder) return "the folder that would hold it does not exist";
  return "";
}

}  // namespace

std::string QorReadFailedCall(const QorFailedCall& call) {
  const std::string op = call.operation;
  // Each branch tests the number of strings before it indexes them, so an unexpected argument list
  // falls through to the empty reading.
  const auto& s = call.strings;
  if ((op == "GetFolder" || op == "DeleteFolder") && s.size() == 1)
    return Existing(s[0], Kind::Folder);
  if ((op == "GetFile" || op == "DeleteFileW") && s.size() == 1) return Existing(s[0], Kind::File);
  if (op == "CreateFolder" && s.size() == 1) {
    Kind kind = KindAt(s[0]);
    // An existing folder is no obstacle to CreateFolder, so the failure must have another cause.
    if (kind == Kind::Folder) return "";
    if (kind != Kind::Nothing) return "a file has that path";
    std::string reading = New(s[0]);
    return reading.empty() ? reading : reading + "; CreateFolder makes one level";
  }
  if (op == "CreateFileW" && s.size() == 1) {
    Kind kind = KindAt(s[0]);
    if (kind == Kind::Folder) return "a folder has that path";
    if (kind != Kind::Nothing && !call.flag) return "a file exists there and overwrite is false";
    return New(s[0]);
  }
  if (op == "CopyFileW" && s.size() == 2) {
    // The source is read before the destination, so when both are wrong the message speaks of the
    // source.
    if (std::string reading = Existing(s[0], Kind::File); !reading.empty())
      return "source: " + reading;
    Kind destination = KindAt(s[1]);
    if (destination == Kind::Folder)
      return "the destination is a folder; give the new file's own path";
    if (destination != Kind::Nothing && !call.flag)
      return "the destination exists and overwrite is false";
    return New(s[1]);
  }
  if (op == "CopyFolder" && s.size() == 2) {
    if (std::string reading = Existing(s[0], Kind::Folder); !reading.empty())
      return "source: " + reading;
    // This goes before the existence test, so that an existing folder below the source is reported
    // as inside it. Equal paths count as inside too. The comparison is of the text alone: links
    // and ".." are not resolved.
    if (Within(s[1], s[0])) return "the destination lies inside the source";
    if (KindAt(s[1]) != Kind::Nothing) return "the destination exists (CopyFolder makes it)";
    return New(s[1]);
  }
  if (op == "OpenAsTextStream" && s.size() == 1) {
    const std::string& mode = s[0];
    if (mode != "ForReading" && mode != "ForWriting" && mode != "ForAppending")
      return std::string("the mode is one of ") + kQorStreamModes + ", spelled so";
    return "";
  }
  if (op == "put_Name" && s.size() == 1 && !call.receiverPath.empty()) {
    if (s[0].empty() || s[0].find('/') != std::string::npos)
      return "a name holds no separator and is not empty";
    std::string sibling = ParentOf(call.receiverPath) + "/" + s[0];
    // Giving an object the name it already has leads back to its own path ("/d/a" renamed to "a"),
    // which must not count as a clash.
    if (sibling != call.receiverPath && KindAt(sibling) != Kind::Nothing)
      return "something of that name exists beside it";
  }
  return "";
}
