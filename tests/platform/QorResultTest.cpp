/*
 * Checks how an errno becomes an HRESULT and how an HRESULT becomes a message. A table fixes the
 * code for chosen causes, and two loops over the errno values below 200 check what must hold
 * beyond the table. The two mappings depend on each other: a code that the first can return needs
 * a message in the second.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "QorResult.h"
#include "QorSettingServices.h"

namespace {

struct ErrnoCase {
  const char* name;
  int error;
  HRESULT expected;
};

class QorResultFromErrnoTest : public ::testing::TestWithParam<ErrnoCase> {};

TEST_P(QorResultFromErrnoTest, MapsTheCause) {
  EXPECT_EQ(QorResultFromErrno(GetParam().error), GetParam().expected);
}

// In the 0x8007 codes the low 16 bits are a Win32 error number: ENOSPC gives 0x0070, which is 112,
// a full disk. EACCES and EPERM share one code. Zero and EDOM have no closer code and give E_FAIL.
INSTANTIATE_TEST_SUITE_P(
    Causes, QorResultFromErrnoTest,
    ::testing::Values(ErrnoCase{"NoEntry", ENOENT, QorMakeResult(0x80070002u)},
                      ErrnoCase{"NotDirectory", ENOTDIR, QorMakeResult(0x80070003u)},
                      ErrnoCase{"TooManyFiles", EMFILE, QorMakeResult(0x80070004u)},
                      ErrnoCase{"Access", EACCES, QorMakeResult(0x80070005u)},
                      ErrnoCase{"Permission", EPERM, QorMakeResult(0x80070005u)},
                      ErrnoCase{"BadDescriptor", EBADF, QorMakeResult(0x80070006u)},
                      ErrnoCase{"NoMemory", ENOMEM, QorMakeResult(0x8007000Eu)},
                      ErrnoCase{"CrossDevice", EXDEV, QorMakeResult(0x80070011u)},
                      ErrnoCase{"ReadOnly", EROFS, QorMakeResult(0x80070013u)},
                      ErrnoCase{"Exists", EEXIST, QorMakeResult(0x80070050u)},
                      ErrnoCase{"Invalid", EINVAL, QorMakeResult(0x80070057u)},
                      ErrnoCase{"NoSpace", ENOSPC, QorMakeResult(0x80070070u)},
                      ErrnoCase{"NotEmpty", ENOTEMPTY, QorMakeResult(0x80070091u)},
                      ErrnoCase{"NameTooLong", ENAMETOOLONG, QorMakeResult(0x800700CEu)},
                      ErrnoCase{"IsDirectory", EISDIR, QorMakeResult(0x8007010Bu)},
                      ErrnoCase{"LinkLoop", ELOOP, E_CANT_RESOLVE_FILENAME},
                      ErrnoCase{"Busy", EBUSY, E_BUSY}, ErrnoCase{"Pipe", EPIPE, E_BROKEN_PIPE},
                      ErrnoCase{"InputOutput", EIO, E_IO_DEVICE}, ErrnoCase{"NoCause", 0, E_FAIL},
                      ErrnoCase{"Unmapped", EDOM, E_FAIL}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(QorResultFromErrno, FailuresAreNegative) {
  // Zero and numbers that name no error are included: a result that is not negative would read as
  // success to a caller.
  for (int error = 0; error < 200; ++error) {
    EXPECT_LT(QorResultFromErrno(error), 0) << "errno " << error;
  }
}

TEST(QorResultMessage, NamesEachCodeAndOnlyThose) {
  EXPECT_STREQ(QorResultMessage(E_FAIL), "unspecified failure");
  EXPECT_STREQ(QorResultMessage(E_INVALIDARG), "invalid argument");
  EXPECT_STREQ(QorResultMessage(DISP_E_UNKNOWNNAME), "unknown name");
  EXPECT_STREQ(QorResultMessage(E_HANDLE_EOF), "end of file");
  EXPECT_STREQ(QorResultMessage(REGDB_E_CLASSNOTREG), "class not registered");
  // A code without an entry gets the general text, which the loop below uses to detect a gap.
  EXPECT_STREQ(QorResultMessage(QorMakeResult(0x8007FFFFu)), "unknown error");
  // Every code that a Linux cause can give has a meaning of its own.
  for (int error = 1; error < 200; ++error) {
    // An errno without a closer code passes as well: EDOM gives E_FAIL, whose message is
    // "unspecified failure".
    const HRESULT rc = QorResultFromErrno(error);
    EXPECT_STRNE(QorResultMessage(rc), "unknown error") << "errno " << error;
  }
}

}  // namespace
