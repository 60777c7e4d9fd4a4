/*
 * Cuts a path's text into views and joins two texts into a new string. The cutting functions drop
 * the separators at the end first and then search backwards for the last one left; extension and
 * base name both start from the file name and share one rule for its dot. The views point into the
 * caller's text, so they are valid no longer than it is.
 */
#include "QorPathPieces.h"

namespace {

std::u16string_view WithoutTrailing(std::u16string_view path, char16_t separator) {
  while (!path.empty() && path.back() == separator) path.remove_suffix(1);
  return path;
}

// Where the extension's dot is in `name`, or npos when it has none.
std::size_t ExtensionDot(std::u16string_view name) {
  const std::size_t dot = name.rfind(u'.');
  return dot != std::u16string_view::npos && dot > 0 && dot + 1 < name.size()
             ? dot
             : std::u16string_view::npos;
}

}  // namespace

std::u16string_view QorPathPieces::FileName(std::u16string_view path, char16_t separator) {
  const std::u16string_view trimmed = WithoutTrailing(path, separator);
  const std::size_t last = trimmed.rfind(separator);
  return last == std::u16string_view::npos ? trimmed : trimmed.substr(last + 1);
}

std::u16string_view QorPathPieces::ParentFolderName(std::u16string_view path, char16_t separator) {
  const std::u16string_view trimmed = WithoutTrailing(path, separator);
  const std::size_t last = trimmed.rfind(separator);
  if (last == std::u16string_view::npos) return {};
  // A run of separators goes as a whole: in "a//b" `last` is 2, the cut leaves "a/" and the trim
  // "a".
  const std::u16string_view parent = WithoutTrailing(trimmed.substr(0, last), separator);
  // Only separators before the name: the name is at the top.
  return parent.empty() ? path.substr(0, 1) : parent;
}

std::u16string_view QorPathPieces::ExtensionName(std::u16string_view path, char16_t separator) {
  const std::u16string_view name = FileName(path, separator);
  const std::size_t dot = ExtensionDot(name);
  return dot == std::u16string_view::npos ? std::u16string_view() : name.substr(dot + 1);
}

std::u16string_view QorPathPieces::BaseName(std::u16string_view path, char16_t separator) {
  const std::u16string_view name = FileName(path, separator);
  // Without an extension the count is npos, which takes the whole name.
  return name.substr(0, ExtensionDot(name));
}

std::u16string QorPathPieces::Build(std::u16string_view path, std::u16string_view name,
                                    char16_t separator) {
  std::u16string joined(path);
  const bool separated =
      (!path.empty() && path.back() == separator) || (!name.empty() && name.front() == separator);
  // Separators on both sides are both kept: "a/" and "/b" give "a//b".
  if (!path.empty() && !separated) joined += separator;
  joined += name;
  return joined;
}
