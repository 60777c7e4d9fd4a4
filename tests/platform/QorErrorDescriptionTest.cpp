// The record of why a call failed: what is kept, for which code, and for how long.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <thread>

#include "QorErrorDescription.h"
#include "QorUnicodeString.h"

namespace {

// One row gives the arguments of QorFail and what must be read back afterwards. A row with a null
// description ends the test at its early return, so its keptSubject is not compared.
struct RecordCase {
  const char* name;
  HRESULT rc;
  const char* reason;
  const char* subject;
  const char* description;  // null: nothing is recorded
  // With a reason recorded, a null or empty subject reads back as "" and not as null.
  const char* keptSubject;
};

class ErrorRecord : public testing::TestWithParam<RecordCase> {};

TEST_P(ErrorRecord, KeepsReasonAndSubjectForItsCodeOnly) {
  const RecordCase& c = GetParam();
  // A record under another code comes first, so that every row also shows what its own call does
  // to an earlier record.
  QorFail(E_OUTOFMEMORY, "sentinel", "sentinel");
  // The code comes back unchanged, S_FALSE included, so a caller can return the result of QorFail
  // directly.
  EXPECT_EQ(QorFail(c.rc, c.reason, c.subject), c.rc);
  if (!c.description) {
    EXPECT_EQ(QorGetErrorDescription(c.rc), nullptr);
    EXPECT_EQ(QorGetErrorReason(c.rc), nullptr);
    EXPECT_EQ(QorGetErrorDescription(E_OUTOFMEMORY), nullptr);  // replaced, not kept
    return;
  }
  EXPECT_STREQ(QorGetErrorDescription(c.rc), c.description);
  EXPECT_STREQ(QorGetErrorReason(c.rc), c.reason);
  EXPECT_STREQ(QorGetErrorSubject(c.rc), c.keptSubject);
  // No row uses E_INVALIDARG, so a record found under it would belong to another code.
  EXPECT_EQ(QorGetErrorDescription(E_INVALIDARG), nullptr);
  EXPECT_EQ(QorGetErrorSubject(E_INVALIDARG), nullptr);
  QorClearErrorDescription();
  EXPECT_EQ(QorGetErrorDescription(c.rc), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ErrorRecord,
    testing::Values(
        RecordCase{"PathAndReason", E_FAIL, "no such file or folder", "/no/such",
                   "/no/such: no such file or folder", "/no/such"},
        RecordCase{"ReasonAlone", E_FAIL, "the new name is the old one", nullptr,
                   "the new name is the old one", ""},
        RecordCase{"EmptySubject", E_POINTER, "a name is not empty", "", "a name is not empty", ""},
        RecordCase{"SuccessRecordsNothing", S_FALSE, "not a failure", "/x", nullptr, nullptr},
        RecordCase{"NoReasonClears", E_FAIL, "", "/x", nullptr, nullptr},
        RecordCase{"NullReasonClears", E_FAIL, nullptr, "/x", nullptr, nullptr}),
    [](const testing::TestParamInfo<RecordCase>& info) { return info.param.name; });

TEST(ErrorRecord, ErrnoGivesTheSystemsWordsAndItsCode) {
  // One call gives both halves: the errno selects the returned code, and its text is recorded as
  // the reason after the subject and ": ".
  EXPECT_EQ(QorFailErrno(ENOENT, "/no/such"), E_FILE_NOT_FOUND);
  EXPECT_STREQ(QorGetErrorDescription(E_FILE_NOT_FOUND), "/no/such: no such file or folder");
  // Without a subject the description is the reason alone, with no separator in front.
  EXPECT_EQ(QorFailErrno(EACCES), E_ACCESSDENIED);
  EXPECT_STREQ(QorGetErrorDescription(E_ACCESSDENIED), "permission denied");
  EXPECT_STREQ(QorErrnoReason(ENOSPC), "no space left on device");
  // An errno without a closer code is the generic failure, still with the system's words.
  EXPECT_EQ(QorFailErrno(EMLINK, QorUnicodeString("/a")), E_FAIL);
  EXPECT_STREQ(QorGetErrorReason(E_FAIL), "too many links");
}

TEST(ErrorRecord, WideSubjectsKeepTheirBytes) {
  const std::u16string name = u"/tmp/gr\u00fc\u00dfe";
  QorFail(E_FAIL, "is a folder, not a file", name.c_str());
  // The UTF-16 subject reads back as UTF-8, two bytes for each of the two accented letters. The
  // literal is split before "e" because a hex escape takes every hex digit that follows it, and
  // \x9fe would be one escape.
  EXPECT_STREQ(QorGetErrorSubject(E_FAIL),
               "/tmp/gr\xc3\xbc\xc3\x9f"
               "e");
  // A byte that is not UTF-8 travels escaped and comes back as itself.
  const std::string raw = "/tmp/\xff";
  QorFail(E_FAIL, "is a folder, not a file", QorUnicodeString(raw.c_str()));
  EXPECT_EQ(std::string(QorGetErrorSubject(E_FAIL)), raw);
}

TEST(ErrorRecord, LongSubjectsAreShortenedAtACharacter) {
  // One single byte and then two-byte characters: the length runs 1, 3, 5 and stops at 6001, so
  // every cut between characters has an odd length.
  std::string path = "/";
  while (path.size() < 6000) path += "\xc3\xbc";  // two bytes each
  for (bool wide : {false, true}) {
    SCOPED_TRACE(wide ? "wide" : "narrow");
    if (wide)
      QorFail(E_FILENAME_EXCED_RANGE, "name too long", QorUnicodeString(path.c_str()));
    else
      QorFail(E_FILENAME_EXCED_RANGE, "name too long", path.c_str());
    const std::string kept = QorGetErrorSubject(E_FILENAME_EXCED_RANGE);
    // Between 4000 and 6001 bytes: the subject was cut, but a long part of it stays.
    ASSERT_GT(kept.size(), 4000u);
    ASSERT_LT(kept.size(), path.size());
    EXPECT_EQ(kept.substr(kept.size() - 3), "...");
    const std::string head = kept.substr(0, kept.size() - 3);
    EXPECT_EQ(head, path.substr(0, head.size()));
    // A cut inside a character would show here: "/" and a lone \xc3 make 2 bytes, an even length.
    EXPECT_EQ(head.size() % 2, 1u);  // "/" and whole characters
  }
}

TEST(ErrorRecord, EachThreadKeepsItsOwn) {
  QorFail(E_FAIL, "here", "main");
  std::string seen = "sentinel";
  std::thread other([&] {
    // The thread asks before it records anything, and for the same code as the main thread, so
    // only a shared record could be found.
    seen = QorGetErrorDescription(E_FAIL) ? "leaked" : "none";
    QorFail(E_FAIL, "there", "other");
  });
  // The join makes the write to `seen` visible here, and it must come before `other` is destroyed,
  // since destroying a joinable std::thread ends the program.
  other.join();
  EXPECT_EQ(seen, "none");
  EXPECT_STREQ(QorGetErrorDescription(E_FAIL), "main: here");
}

}  // namespace
