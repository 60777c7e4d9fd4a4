#include "QorErrorDescription.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "QorUnicodeString.h"

namespace {

// The record of this thread: fixed room, so that recording a failure never needs the memory
// whose lack it may be reporting. A plain thread_local costs no initialisation check.
constexpr std::size_t kReasonRoom = 256;
constexpr std::size_t kSubjectRoom = 4352;  // a whole PATH_MAX path and then some
thread_local HRESULT recordedCode = S_OK;   // S_OK: nothing recorded
thread_local char recordedReason[kReasonRoom];
thread_local char recordedSubject[kSubjectRoom];
thread_local char description[kReasonRoom + kSubjectRoom + 2];
thread_local char errnoWords[kReasonRoom];

const char kEllipsis[] = "...";

#define QOR_STRINGIFY_TEXT(x) #x
#define QOR_STRINGIFY(x) QOR_STRINGIFY_TEXT(x)

// Copies `text` into `room`, shortened at a character's start when it does not fit (or is
// the cut piece of a longer text).
void Keep(char* room, std::size_t size, const char* text, std::size_t length, bool cut = false) {
  if (length < size && !cut) {
    std::memmove(room, text, length);
    room[length] = 0;
    return;
  }
  std::size_t kept = std::min(length, size - sizeof kEllipsis);
  while (kept > 0 && kept < length && (static_cast<unsigned char>(text[kept]) & 0xC0) == 0x80)
    --kept;
  std::memmove(room, text, kept);
  std::memcpy(room + kept, kEllipsis, sizeof kEllipsis);
}

HRESULT Record(HRESULT rc, const char* reason, const char* subject, std::size_t subjectLength,
               bool cut = false) {
  if (rc >= 0 || !reason || !*reason) {
    QorClearErrorDescription();
    return rc;
  }
  Keep(recordedReason, sizeof recordedReason, reason, std::strlen(reason));
  Keep(recordedSubject, sizeof recordedSubject, subject ? subject : "", subject ? subjectLength : 0,
       cut);
  description[0] = 0;  // composed when asked for
  recordedCode = rc;
  return rc;
}

// The same with a UTF-16 subject. Most paths are plain and convert on the stack; one with
// escaped bytes takes the exact way.
HRESULT RecordWide(HRESULT rc, const char* reason, const char16_t* subject, std::size_t length) {
  std::size_t taken = 0, written = 0;
  char narrow[kSubjectRoom];
  const bool plain = QorWideToNarrowPiece(subject, length, narrow, sizeof narrow, taken, written);
  if (!plain) {
    try {
      std::string exact;
      if (QorWideToNarrow(subject, length, exact))
        return Record(rc, reason, exact.data(), exact.size());
    } catch (const std::bad_alloc&) {
    }
  }
  // Shortened when it stopped before the end.
  return Record(rc, reason, narrow, written, taken < length);
}

}  // namespace

HRESULT QorFail(HRESULT rc, const char* reason, const char* subject) noexcept {
  return Record(rc, reason, subject, subject ? std::strlen(subject) : 0);
}

HRESULT QorFail(HRESULT rc, const char* reason, const OLECHAR* subject) noexcept {
  if (!subject) return Record(rc, reason, nullptr, 0);
  return RecordWide(rc, reason, subject, std::char_traits<char16_t>::length(subject));
}

HRESULT QorFail(HRESULT rc, const char* reason, const QorUnicodeString& subject) noexcept {
  return RecordWide(rc, reason, subject.Wide().data(), subject.Wide().size());
}

const char* QorErrnoReason(int error) noexcept {
  // The path errors in the words a script's author thinks in; the system's own otherwise.
  switch (error) {
    case ENOENT:
      return "no such file or folder";
    case ENOTDIR:
      return "a file stands where a folder is needed";
    case EISDIR:
      return "is a folder, not a file";
    default:
      break;
  }
  // The GNU strerror_r may answer with a text of its own rather than fill the buffer.
  char buffer[kReasonRoom];
  const char* words = strerror_r(error, buffer, sizeof buffer);
  Keep(errnoWords, sizeof errnoWords, words, std::strlen(words));
  if (errnoWords[0] >= 'A' && errnoWords[0] <= 'Z' && errnoWords[1] >= 'a' && errnoWords[1] <= 'z')
    errnoWords[0] = static_cast<char>(errnoWords[0] - 'A' + 'a');
  return errnoWords;
}

namespace {

// The words for `error` about `path` (UTF-8, may be null): a name too long says which limit.
const char* PathErrnoReason(int error, const char* path) {
  if (error != ENAMETOOLONG || !path || !*path) return QorErrnoReason(error);
  std::size_t component = 0;
  for (const char* c = path; *c; ++c) {
    component = *c == '/' ? 0 : component + 1;
    if (component > NAME_MAX) return "name too long (NAME_MAX " QOR_STRINGIFY(NAME_MAX) ")";
  }
  return "path too long (PATH_MAX " QOR_STRINGIFY(PATH_MAX) ")";
}

}  // namespace

HRESULT QorFailErrno(int error, const char* subject) noexcept {
  const int saved = errno;
  const HRESULT rc = QorFail(QorResultFromErrno(error), PathErrnoReason(error, subject), subject);
  errno = saved;
  return rc;
}

HRESULT QorFailErrno(int error, const QorUnicodeString& subject) noexcept {
  const int saved = errno;
  HRESULT rc = QorFail(QorResultFromErrno(error), QorErrnoReason(error), subject);
  // The words of a name too long come from the path as the system saw it.
  if (error == ENAMETOOLONG && QorGetErrorSubject(rc)) {
    char path[kSubjectRoom];
    std::memcpy(path, recordedSubject, sizeof path);
    rc = QorFail(rc, PathErrnoReason(error, path), path);
  }
  errno = saved;
  return rc;
}

HRESULT QorFailAs(HRESULT rc, HRESULT cause) noexcept {
  if (rc >= 0) return rc;
  if (recordedCode != cause || cause >= 0)
    return QorFail(rc, cause < 0 ? QorResultMessage(cause) : nullptr);
  recordedCode = rc;
  description[0] = 0;
  return rc;
}

const char* QorGetErrorReason(HRESULT rc) noexcept {
  return recordedCode == rc && rc < 0 ? recordedReason : nullptr;
}

const char* QorGetErrorSubject(HRESULT rc) noexcept {
  return recordedCode == rc && rc < 0 ? recordedSubject : nullptr;
}

const char* QorGetErrorDescription(HRESULT rc) noexcept {
  if (recordedCode != rc || rc >= 0) return nullptr;
  if (!recordedSubject[0]) return recordedReason;
  if (!description[0])
    std::snprintf(description, sizeof description, "%s: %s", recordedSubject, recordedReason);
  return description;
}

void QorSetErrorDescription(HRESULT rc, const char* text) noexcept { QorFail(rc, text); }

void QorClearErrorDescription() noexcept { recordedCode = S_OK; }
