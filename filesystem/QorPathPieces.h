// The pieces of a path as text, for the root's string operations, which touch no disk:
// separators at the end are ignored and nothing else is interpreted ("." and ".." are names
// like any other, a doubled separator separates once).
#pragma once

#include <string>
#include <string_view>

struct QorPathPieces {
  // The last name: "b" of "a/b/"; "" for "", "/" and "//".
  static std::u16string_view FileName(std::u16string_view path, char16_t separator);
  // The path without its last name and the separators before it: "a" of "a//b/", "/" of "/a";
  // "" for a bare name, for "" and for "/" (the top of the tree has no parent).
  static std::u16string_view ParentFolderName(std::u16string_view path, char16_t separator);
  // What follows the last "." of the file name, without the dot, where that dot is neither
  // the name's first character nor its last: "gz" of "a.tar.gz"; "" for ".bashrc" and "a.".
  static std::u16string_view ExtensionName(std::u16string_view path, char16_t separator);
  // The file name without its extension and that dot: "a.tar" of "a.tar.gz", ".bashrc".
  static std::u16string_view BaseName(std::u16string_view path, char16_t separator);
  // `path`, a separator unless one already ends it or begins `name`, and `name`; `name` alone
  // after an empty path. Nothing else is changed. May throw std::bad_alloc.
  static std::u16string Build(std::u16string_view path, std::u16string_view name,
                              char16_t separator);
};
