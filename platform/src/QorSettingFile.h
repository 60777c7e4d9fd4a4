// The key file behind one setting repository: which names and keys are accepted, where the
// file lives, what it holds and how a commit replaces it. The values sit in the group
// [Settings]; other groups and comments that a person added are kept by commits.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "QorResult.h"

struct _GKeyFile;

class QorSettingFile {
 public:
  using Values = std::map<std::string, std::string>;

  // S_OK for one plain file-name component of letters, digits, '_', '-' and '.', not empty,
  // not starting with '.', at most 255 bytes of UTF-8; E_INVALIDARG for anything else.
  static HRESULT CheckName(const char* name);
  // S_OK for a key that reads back as itself: UTF-8, not empty, no '=', '[', ']' or control
  // character, no space at either end, no '#' first (that line would read as a comment).
  static HRESULT CheckKey(std::string_view key);
  // S_OK for UTF-8 text without a NUL.
  static HRESULT CheckValue(std::string_view value);

  // The file of the repository `name` (checked) in the user's configuration folder.
  HRESULT Locate(const char* name);
  const std::string& Path() const { return path_; }

  // The stored values; a missing file holds none. A file that cannot be read as a key file
  // of UTF-8 text is E_FILE_CORRUPT; anything but a regular file in its place (a symbolic
  // link too: a commit could not replace its target) is E_BAD_FILE_TYPE. Each failure leaves
  // its description with the path.
  HRESULT Read(Values& values) const;
  // Stores the values read again from the file with `changes` applied, and gives them in
  // `values`; the read, the merge and the replacement run under the folder's lock, so that
  // commits of other processes are kept. A damaged file is never replaced.
  HRESULT Write(const Values& changes, Values& values) const;

 private:
  HRESULT Load(std::string& contents) const;
  // The file as it is now, in `file` and `values`; a damaged file's description ends with
  // `whenDamaged`.
  HRESULT ReadInto(_GKeyFile* file, Values& values, const char* whenDamaged) const;
  HRESULT Describe(HRESULT rc, const char* what) const;

  std::string folder_;
  std::string name_;
  std::string path_;
};
