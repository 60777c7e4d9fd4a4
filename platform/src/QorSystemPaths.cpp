// Path text: splitting and joining by the reported separator. These work on the text alone
// and touch no disk, so any text (a NUL included) is split or joined exactly.
#include <new>

#include "QorPathText.h"
#include "QorResult.h"
#include "QorSystem.h"

int QorIsAbsolutePath(const char* path, int /*flags*/) {
  return path != nullptr && static_cast<unsigned char>(path[0]) == QorReportedSlash() ? 0 : 1;
}

HRESULT QorSplitPath(const QorUnicodeString& path, QorUnicodeString& directory,
                     QorUnicodeString* last) {
  return QorSplitPathEx(path, directory, last);
}

HRESULT QorSplitPathEx(const QorUnicodeString& path, QorUnicodeString& directory,
                       QorUnicodeString* last) {
  const char16_t slash = QorReportedSlash();
  const std::u16string_view text = path.Wide();
  const QorPathParts parts = QorSplitPathText(text, slash);
  // Built apart first: `path` may be `directory` or `*last`.
  QorUnicodeString lastPart;
  QorUnicodeString directoryPart;
  HRESULT rc =
      lastPart.BuildFromWChar(text.data() + parts.lastBegin, static_cast<int>(parts.lastLength));
  if (QorSucceeded(rc)) {
    rc = parts.rooted
             ? directoryPart.BuildFromWChar(&slash, 1)
             : directoryPart.BuildFromWChar(text.data(), static_cast<int>(parts.directoryLength));
  }
  if (QorFailed(rc)) {
    return rc;
  }
  directory = std::move(directoryPart);
  if (last != nullptr) {
    *last = std::move(lastPart);
  }
  return S_OK;
}

HRESULT QorMakePath(QorUnicodeString& directory, const QorUnicodeString& component) {
  if (&directory == &component) {
    QorUnicodeString copy;
    const HRESULT rc = copy.BuildFromWChar(component.Wide().data(), component.GetLengthInChar());
    return QorFailed(rc) ? rc : QorMakePath(directory, copy);
  }
  const char16_t slash = QorReportedSlash();
  std::u16string_view rest = component.Wide();
  if (rest.empty()) {
    return S_OK;
  }
  // Exactly one separator between the two, whatever each side brings.
  const bool joining = directory.GetLengthInChar() > 0;
  while (joining && !rest.empty() && rest.front() == slash) {
    rest.remove_prefix(1);
  }
  const bool addSlash = joining && directory.Wide().back() != slash;
  // In place; once the room is made, the appends cannot fail.
  const HRESULT rc = directory.Reserve(directory.GetLengthInChar() + (addSlash ? 1 : 0) +
                                       static_cast<int>(rest.size()));
  if (QorFailed(rc)) {
    return rc;
  }
  if (addSlash) {
    directory.AppendWChar(&slash, 1);
  }
  return directory.AppendWChar(rest.data(), static_cast<int>(rest.size()));
}
