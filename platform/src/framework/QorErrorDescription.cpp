#include "QorErrorDescription.h"

#include <algorithm>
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

// Copies `text` into `room`, shortened at a character's start when it does not fit (or is
// the cut piece of a longer text).
void Keep(char* room, std::size_t size, const char* text, std::size_t length, bool cut = false) {
  if (length < size && !cut) {
    std::memcpy(room, text, length);
    room[length] = 0;
    return;
  }
  std::size_t kept = std::min(length, size - sizeof kEllipsis);
  while (kept > 0 && kept < length && (static_cast<unsigned char>(text[kept]) & 0xC0) == 0x80)
    --kept;
  std::memcpy(room, text, kept);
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
  // The GNU strerror_r may answer with a text of its own rather than fill the buffer.
  char buffer[kReasonRoom];
  const char* words = strerror_r(error, buffer, sizeof buffer);
  Keep(errnoWords, sizeof errnoWords, words, std::strlen(words));
  if (errnoWords[0] >= 'A' && errnoWords[0] <= 'Z' && errnoWords[1] >= 'a' && errnoWords[1] <= 'z')
    errnoWords[0] = static_cast<char>(errnoWords[0] - 'A' + 'a');
  return errnoWords;
}

HRESULT QorFailErrno(int error, const char* subject) noexcept {
  return QorFail(QorResultFromErrno(error), QorErrnoReason(error), subject);
}

HRESULT QorFailErrno(int error, const QorUnicodeString& subject) noexcept {
  return QorFail(QorResultFromErrno(error), QorErrnoReason(error), subject);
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
