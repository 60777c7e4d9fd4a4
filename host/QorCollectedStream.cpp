/*
 * Narrows the object down step by step: first by class name, then by reference count, and only
 * then is it closed. Just a failed close goes on to look up the path through the stream's parent
 * and print the warning.
 */
#include "QorCollectedStream.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "QorAutoRelease.h"
#include "QorBSTR.h"
#include "QorBaseDispatch.h"
#include "QorErrorDescription.h"
#include "QorIAFile.h"
#include "QorIATextStream.h"
#include "QorResult.h"
#include "QorUnicodeString.h"

namespace {

// The path of the file the stream was opened on, or "" when that cannot be had.
std::string StreamPath(QorIATextStream& stream) {
  QorBaseDispatch* parent = nullptr;
  if (QorFailed(stream.get_Parent(parent)) || !parent) return "";
  // The holder gives the parent's reference back on each return below.
  QorAutoRelease<QorBaseDispatch> parentHeld(parent);
  QorAutoRelease<QorIAFile> file;
  if (QorFailed(parent->QueryInterface(IID_QorIAFile, file.out_void())) || !file) return "";
  BSTR path = nullptr;
  if (QorFailed(file->get_Path(path))) return "";
  std::string narrow;
  const bool converted = QorWideToNarrow(path, QorStringLength(path), narrow);
  // Freed before the result is looked at, so a failed conversion does not leak it.
  QorFreeString(path);
  return converted ? narrow : "";
}

}  // namespace

void QorCloseCollectedStream(QorBaseUnknown* object) {
  if (std::strcmp(object->IsA(), "QorIATextStream") != 0) return;
  // Another reference may still be in use.
  object->AddRef();
  // Release returns the count that remains, so the pair reads it without changing it: 1 means the
  // caller's reference alone. That one stays the caller's to release.
  if (object->Release() != 1) return;
  QorAutoRelease<QorIATextStream> stream;
  if (QorFailed(object->QueryInterface(IID_QorIATextStream, stream.out_void())) || !stream) return;
  const HRESULT rc = stream->Close();
  if (QorSucceeded(rc)) return;
  const char* why = QorGetErrorDescription(rc);
  const std::string reason = why ? std::string(" (") + why + ")" : "";
  const std::string path = StreamPath(*stream.get());
  std::fprintf(stderr,
               "zandrel: warning: closing \"%s\", a stream the script did not close: 0x%08X %s%s\n",
               path.empty() ? "?" : path.c_str(), static_cast<unsigned>(rc), QorResultMessage(rc),
               reason.c_str());
}
