// What files and folders tell of themselves on disk: their times, attributes and the 64-bit
// length, each read at the call, checked against Python's os.stat (and coreutils' stat for
// the birth time, which Python does not give here) on the same files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "QorErrorDescription.h"
#include "QorFolderTreeFixture.h"
#include "QorPython.h"

namespace {

// Adds an outside view to the tree fixture: Python and lstat say what the disk holds, so the
// expected values do not come from the code under test.
class QorItemFacts : public QorFolderTreeTest {
 protected:
  // Python's float of os.stat(path).<field>, as exact as repr gives it.
  static double PythonTime(const std::string& path, const char* field) {
    // The field name is pasted into the script, while the path goes in as an argument and needs no
    // quoting for Python. repr prints enough digits to give the same double back, which is what
    // lets the tests compare with EXPECT_EQ.
    const std::string out = QorRunPython(
        std::string("import os, sys\nprint(repr(os.stat(sys.argv[1]).") + field + "))", {path});
    return std::stod(out);
  }
  static std::string PythonText(const std::string& script, const std::string& path) {
    std::string out = QorRunPython(script, {path});
    // Takes off the newline that print adds, so results compare with plain literals. The test for
    // empty output comes first because back() on an empty string is undefined.
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  static std::uint32_t ModeOf(const std::string& path) {
    struct stat status;
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    // Keeps the permission bits with setuid, setgid and sticky, and drops the file type: 0100444
    // gives 0444.
    return status.st_mode & 07777;
  }
  // The attributes of the file or folder at `path`.
  std::int32_t Attributes(const std::string& path, bool folder) {
    // -1 has every bit set and matches no expected value here, so an output left unwritten shows
    // as a mismatch.
    std::int32_t attributes = -1;
    const HRESULT rc =
        folder ? Folder(path)->get_Attributes(attributes) : File(path)->get_Attributes(attributes);
    EXPECT_EQ(rc, S_OK) << path;
    return attributes;
  }
};

// Times keep their nanoseconds: the same doubles as Python's, for files and folders.
TEST_F(QorItemFacts, TimesAreTheSecondsThatPythonReads) {
  QorWriteTestFile(temp.Child("f.txt"), "x");
  QorMakeTestDirectory(temp.Child("d"));
  // os.utime takes the access time first. Four different values make a mix-up of the two times, or
  // of file and folder, visible.
  QorRunPython(
      "import os, sys\n"
      "os.utime(sys.argv[1], ns=(1600000000987654321, 1700000000123456789))\n"
      "os.utime(sys.argv[2], ns=(1400000000000000001, 1500000000999999999))\n",
      {temp.Child("f.txt"), temp.Child("d")});
  QorAutoRelease<QorIAFile> file = File(temp.Child("f.txt"));
  QorAutoRelease<QorIAFolder> folder = Folder(temp.Child("d"));
  double seconds = -1;
  ASSERT_EQ(file->get_DateLastModified(seconds), S_OK);
  // Exact equality is meant: near 1.7e9 neighbouring doubles lie about 2.4e-7 apart, so the
  // nanoseconds cannot be held exactly and both sides have to round alike. The 1e-6 below is some
  // four such steps.
  EXPECT_EQ(seconds, PythonTime(temp.Child("f.txt"), "st_mtime"));
  EXPECT_NEAR(seconds, 1700000000.123456789, 1e-6);
  ASSERT_EQ(file->get_DateLastAccessed(seconds), S_OK);
  EXPECT_EQ(seconds, PythonTime(temp.Child("f.txt"), "st_atime"));
  ASSERT_EQ(folder->get_DateLastModified(seconds), S_OK);
  EXPECT_EQ(seconds, PythonTime(temp.Child("d"), "st_mtime"));
  ASSERT_EQ(folder->get_DateLastAccessed(seconds), S_OK);
  EXPECT_EQ(seconds, PythonTime(temp.Child("d"), "st_atime"));
}

// Each read asks the disk: a change made elsewhere shows at once.
TEST_F(QorItemFacts, NothingIsRemembered) {
  QorWriteTestFile(temp.Child("f.txt"), "x");
  QorAutoRelease<QorIAFile> file = File(temp.Child("f.txt"));
  double before = 0, after = 0;
  std::int64_t length = -1;
  ASSERT_EQ(file->get_DateLastModified(before), S_OK);
  ASSERT_EQ(file->get_Length(length), S_OK);
  EXPECT_EQ(length, 1);
  // The append has to come first, since writing sets the modification time itself; os.utime then
  // puts it at 7, with 5 as the access time. The length grows from 1 to 1 + 2 = 3.
  QorRunPython("import os, sys\nopen(sys.argv[1], 'a').write('yz')\nos.utime(sys.argv[1], (5, 7))",
               {temp.Child("f.txt")});
  ASSERT_EQ(file->get_DateLastModified(after), S_OK);
  EXPECT_EQ(after, 7.0);
  ASSERT_EQ(file->get_Length(length), S_OK);
  EXPECT_EQ(length, 3);
}

TEST_F(QorItemFacts, CreationTimeIsTheBirthTimeOrAClearFailure) {
  QorWriteTestFile(temp.Child("f.txt"), "x");
  QorAutoRelease<QorIAFile> file = File(temp.Child("f.txt"));
  double created = -1;
  const HRESULT rc = file->get_DateCreated(created);
  // Whether there is a birth time depends on the file system under the temporary folder, so stat
  // is asked and its answer picks the branch.
  const std::string birth = PythonText(
      "import subprocess, sys\n"
      "print(subprocess.run(['stat', '-c', '%.9W', sys.argv[1]], capture_output=True, "
      "text=True).stdout.strip())",
      temp.Child("f.txt"));
  if (birth == "0" || birth == "-" || birth.empty()) {
    EXPECT_EQ(rc, E_NOT_SUPPORTED) << "this file system records no birth time";
  } else {
    ASSERT_EQ(rc, S_OK);
    EXPECT_NEAR(created, std::stod(birth), 1e-6);
  }
  // The process file system records none: a failure with its reason, the output untouched.
  QorAutoRelease<QorIAFile> status = File("/proc/self/status");
  // Set back, because the read above may have stored a real time here.
  created = -1;
  EXPECT_EQ(status->get_DateCreated(created), E_NOT_SUPPORTED);
  EXPECT_EQ(created, -1);
  // Where the temporary folder has no birth times either, f.txt has already failed with this same
  // code, so the path in the text also shows that the latest failure is the one described.
  EXPECT_STREQ(QorGetErrorDescription(E_NOT_SUPPORTED),
               "/proc/self/status: the file system records no creation time");
}

// Setting the modification time is touch's: to the nanosecond, the access time left alone.
TEST_F(QorItemFacts, ModificationTimeIsSetAsTouchSetsIt) {
  QorWriteTestFile(temp.Child("f.txt"), "x");
  QorMakeTestDirectory(temp.Child("d"));
  // Access time 10^9 s, modification time 0. A setter that wrote both times would disturb the
  // second number of the check below.
  QorRunPython("import os, sys\nos.utime(sys.argv[1], ns=(1000000000000000000, 0))",
               {temp.Child("f.txt")});
  QorAutoRelease<QorIAFile> file = File(temp.Child("f.txt"));
  // A quarter is exact in binary, so the expected nanoseconds are exact too.
  ASSERT_EQ(file->put_DateLastModified(1234567890.25), S_OK);
  EXPECT_EQ(
      PythonText("import os, sys\ns = os.stat(sys.argv[1])\nprint(s.st_mtime_ns, s.st_atime_ns)",
                 temp.Child("f.txt")),
      "1234567890250000000 1000000000000000000");
  // Before 1970, and a fraction that rounds up to the next second.
  ASSERT_EQ(file->put_DateLastModified(-1.5), S_OK);
  // A timespec holds nanoseconds from 0 to 999999999 only, so -1.5 s has to be stored as -2 s plus
  // 500000000 ns.
  EXPECT_EQ(
      PythonText("import os, sys\nprint(os.stat(sys.argv[1]).st_mtime_ns)", temp.Child("f.txt")),
      "-1500000000");
  // The fraction is 999999999.9 ns and rounds to 1000000000, one more than the nanosecond field
  // may hold, so it has to carry into the seconds: 9 + 1 = 10.
  ASSERT_EQ(file->put_DateLastModified(9.9999999999), S_OK);
  EXPECT_EQ(
      PythonText("import os, sys\nprint(os.stat(sys.argv[1]).st_mtime_ns)", temp.Child("f.txt")),
      "10000000000");
  QorAutoRelease<QorIAFolder> folder = Folder(temp.Child("d"));
  ASSERT_EQ(folder->put_DateLastModified(86400), S_OK);
  double seconds = 0;
  ASSERT_EQ(folder->get_DateLastModified(seconds), S_OK);
  EXPECT_EQ(seconds, 86400);
  // What is no time changes nothing.
  for (double notATime : {std::nan(""), std::numeric_limits<double>::infinity(), 1e300}) {
    // None of these fits a 64-bit count of seconds, and converting such a double to an integer is
    // undefined, so the refusal has to come before the conversion. The file keeps the 10 s set
    // above.
    EXPECT_EQ(file->put_DateLastModified(notATime), E_INVALIDARG) << notATime;
    EXPECT_EQ(
        PythonText("import os, sys\nprint(os.stat(sys.argv[1]).st_mtime_ns)", temp.Child("f.txt")),
        "10000000000");
  }
}

TEST_F(QorItemFacts, AttributesAreReadOnlyHiddenDirectoryAndAlias) {
  struct Case {
    const char* name;
    bool folder;
    int expected;
  };
  QorWriteTestFile(temp.Child("plain.txt"), "x");
  QorWriteTestFile(temp.Child("locked.txt"), "x");
  ::chmod(temp.Child("locked.txt").c_str(), 0444);
  QorWriteTestFile(temp.Child(".bashrc"), "x");
  QorMakeTestDirectory(temp.Child("dir"));
  QorMakeTestDirectory(temp.Child(".git"));
  QorMakeTestDirectory(temp.Child("shut"));
  ::chmod(temp.Child("shut").c_str(), 0555);
  ASSERT_EQ(::symlink("plain.txt", temp.Child("to-file").c_str()), 0);
  ASSERT_EQ(::symlink("dir", temp.Child("to-dir").c_str()), 0);
  ASSERT_EQ(::symlink("locked.txt", temp.Child(".to-locked").c_str()), 0);
  const std::vector<Case> cases = {
      {"plain.txt", false, 0},  {"locked.txt", false, 1}, {".bashrc", false, 2},
      {"dir", true, 16},        {".git", true, 18},       {"shut", true, 17},
      {"to-file", false, 1024}, {"to-dir", true, 1024},   {".to-locked", false, 1026},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Attributes(temp.Child(c.name), c.folder), c.expected) << c.name;
  }
  ::chmod(temp.Child("shut").c_str(), 0755);
}

// Only ReadOnly can be set: all write bits off, or the owner's back; the rest is ignored.
TEST_F(QorItemFacts, SettingAttributesChangesReadOnlyAlone) {
  struct Case {
    std::uint32_t mode;
    std::int32_t set;
    std::uint32_t after;
  };
  // Setting ReadOnly forgets who could write: 0660 becomes 0440, and clearing it gives back only
  // 0640. In the last two rows bit 1 is clear, so both mean "not read-only": 2 | 16 | 1024 leaves
  // 0644 alone, and ~1 turns 0444 into 0644.
  const std::vector<Case> cases = {
      {0644, 1, 0444},
      {0444, 0, 0644},
      {0660, 1, 0440},
      {0440, 0, 0640},
      {0644, 0, 0644},
      {0444, 1, 0444},
      {0644, 2 | 16 | 1024, 0644},
      {0444, ~1, 0644},
  };
  const std::string path = temp.Child("f.txt");
  QorWriteTestFile(path, "x");
  QorAutoRelease<QorIAFile> file = File(path);
  for (const Case& c : cases) {
    ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
    EXPECT_EQ(file->put_Attributes(c.set), S_OK);
    EXPECT_EQ(ModeOf(path), c.after) << std::oct << c.mode << " set " << c.set;
  }
  // One row asked for hidden (2), which on disk is a leading dot; the name must not have changed
  // for it.
  EXPECT_EQ(NameOf(file.get()), "f.txt");
  QorMakeTestDirectory(temp.Child("d"));
  QorAutoRelease<QorIAFolder> folder = Folder(temp.Child("d"));
  ASSERT_EQ(folder->put_Attributes(1), S_OK);
  std::int32_t attributes = 0;
  ASSERT_EQ(folder->get_Attributes(attributes), S_OK);
  EXPECT_EQ(attributes, 17);
  // 16 has bit 1 clear, so this makes the folder writable for its owner again.
  ASSERT_EQ(folder->put_Attributes(16), S_OK);
  EXPECT_EQ(ModeOf(temp.Child("d")) & 0200, 0200u);
}

// A sparse 3 GiB file (no disk used): Length has it whole; Size keeps its overflow and says
// where to look.
TEST_F(QorItemFacts, LengthIsTheWholeSizeWhereSizeOverflows) {
  // 3 << 30 is 3221225472, above the 2147483647 that a signed 32-bit Size can hold; the shift
  // itself needs the 64-bit operand for the same reason.
  QorMakeSparseTestFile(temp.Child("big.bin"), std::int64_t{3} << 30);
  QorWriteTestFile(temp.Child("five"), "12345");
  QorWriteTestFile(temp.Child("empty"), "");
  struct Case {
    const char* name;
    std::int64_t length;
  };
  for (const Case& c :
       {Case{"big.bin", std::int64_t{3} << 30}, Case{"five", 5}, Case{"empty", 0}}) {
    std::int64_t length = -1;
    EXPECT_EQ(File(temp.Child(c.name))->get_Length(length), S_OK);
    EXPECT_EQ(length, c.length) << c.name;
  }
  std::int32_t size = 0x5eed;
  EXPECT_EQ(File(temp.Child("big.bin"))->get_Size(size), E_ARITHMETIC_OVERFLOW);
  EXPECT_EQ(size, 0x5eed);
  EXPECT_EQ(
      QorGetErrorDescription(E_ARITHMETIC_OVERFLOW),
      temp.Child("big.bin") + ": the size does not fit the 32-bit Size; Length gives it whole");
}

// A deleted object and a path that no longer is: failures, outputs untouched, the disk
// unchanged.
TEST_F(QorItemFacts, FactsOfWhatIsGoneFail) {
  QorWriteTestFile(temp.Child("f.txt"), "x");
  const std::uint32_t mode = ModeOf(temp.Child("f.txt"));
  QorAutoRelease<QorIAFile> deleted = File(temp.Child("f.txt"));
  // Marks the object only. The file stays on disk, so E_FAIL comes from the object's state, and
  // the checks after the loop can still look at the file.
  ASSERT_EQ(ImplOf<QorIAFileImpl>(deleted)->MarkDeleted(), S_OK);
  QorAutoRelease<QorIAFile> gone = File(temp.Child("gone.txt"));
  QorMakeTestDirectory(temp.Child("x"));
  QorAutoRelease<QorIAFile> folderNow = File(temp.Child("x"));
  for (const auto& [file, code] :
       {std::pair{deleted.get(), E_FAIL}, std::pair{gone.get(), E_FILE_NOT_FOUND}}) {
    double seconds = -1;
    std::int32_t attributes = -1;
    std::int64_t length = -1;
    EXPECT_EQ(file->get_DateLastModified(seconds), code);
    EXPECT_EQ(file->get_DateLastAccessed(seconds), code);
    EXPECT_EQ(file->get_DateCreated(seconds), code);
    EXPECT_EQ(file->get_Attributes(attributes), code);
    EXPECT_EQ(file->get_Length(length), code);
    EXPECT_EQ(file->put_DateLastModified(5), code);
    EXPECT_EQ(file->put_Attributes(1), code);
    EXPECT_EQ(seconds, -1);
    EXPECT_EQ(attributes, -1);
    EXPECT_EQ(length, -1);
  }
  EXPECT_EQ(QorGetErrorDescription(E_FILE_NOT_FOUND),
            temp.Child("gone.txt") + ": no such file or folder");
  // Had the setters reached the disk, the write bits would be gone and the time would be 5 s; the
  // same mode and a time above 1e9 show that neither did.
  EXPECT_EQ(ModeOf(temp.Child("f.txt")), mode);
  EXPECT_EQ(
      PythonText("import os, sys\nprint(os.stat(sys.argv[1]).st_mtime > 1e9)", temp.Child("f.txt")),
      "True");
  std::int64_t length = -1;
  // The object was made as a file, but the path holds a folder, and that is found out at the call.
  EXPECT_EQ(folderNow->get_Length(length), E_DIRECTORY);
  EXPECT_EQ(length, -1);
}

}  // namespace
