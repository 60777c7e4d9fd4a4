/*
 * Checks what a file object reports about the file on disk, namely its size, its type text and its
 * text streams, and what it leaves in the output when it fails. The size and the streams depend on
 * the real file at the time of the call, whereas the type follows from the path and the registry,
 * which the tests fill with keys of their own. Outputs are preset to recognisable values because
 * the failure rules differ: a failing size leaves its output alone, a failing open sets the stream
 * to null.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "QorFolderTreeFixture.h"
#include "QorRegistry.h"
#include "QorSystem.h"
#include "QorTestLocale.h"
#include "QorTestWatchdog.h"

namespace {

// Initialised for its effect, ahead of the tests, because the type texts expected below are in
// English.
const bool kEnglishDescriptions = QorUseEnglishDescriptions();

class QorIAFileImplTest : public QorFolderTreeTest {
 protected:
  // Planted keys outlast the test that made them. The ".txt" key from the overflow test would
  // otherwise change the answer for notes.txt in a later one.
  void TearDown() override { QorRegistryClearPlanted(); }
};

TEST_F(QorIAFileImplTest, SizeIsTheByteCount) {
  QorWriteTestFile(temp.Child("empty"), "");
  QorWriteTestFile(temp.Child("five"), "12345");
  std::int32_t size = -1;
  EXPECT_EQ(File(temp.Child("empty"))->get_Size(size), S_OK);
  EXPECT_EQ(size, 0);
  EXPECT_EQ(File(temp.Child("five"))->get_Size(size), S_OK);
  EXPECT_EQ(size, 5);
}

TEST_F(QorIAFileImplTest, SizeOfAFileGoneFromDiskIsTheStatusFailure) {
  QorStat status;
  // The expected code is taken from the status call itself, so the test demands that the failure
  // is passed on unchanged without fixing which one it is.
  const HRESULT expected = QorFileStat(QorUnicodeString(temp.Child("gone").c_str()), status, 1);
  ASSERT_LT(expected, 0);
  std::int32_t size = 0x5eed;
  // The lookup succeeds although nothing exists at the path: an object stands for a path, and the
  // disk is first asked by get_Size.
  EXPECT_EQ(File(temp.Child("gone"))->get_Size(size), expected);
  EXPECT_EQ(size, 0x5eed);
}

// Another process replaced the file by a folder: a folder has no size (its status would say
// 4096).
TEST_F(QorIAFileImplTest, SizeOfAFileThatIsNowAFolderFails) {
  QorWriteTestFile(temp.Child("x"), "12345");
  QorAutoRelease<QorIAFile> file = File(temp.Child("x"));
  ASSERT_EQ(std::remove(temp.Child("x").c_str()), 0);
  QorMakeTestDirectory(temp.Child("x"));
  std::int32_t size = 0x5eed;
  // The object was made while x was still a file, so the kind has to be checked again at the time
  // of the call.
  EXPECT_EQ(file->get_Size(size), E_DIRECTORY);
  EXPECT_EQ(size, 0x5eed);
}

// 3 GiB do not fit the 32-bit count: no wrapped or clamped answer, but the overflow code.
TEST_F(QorIAFileImplTest, ASizeBeyondTwoGibibytesIsAnOverflowAndTheFileStaysUsable) {
  // The shift needs a 64-bit operand: 3 << 30 is 3221225472, above the 32-bit maximum of
  // 2147483647. Wrapped, it would read as -1073741824. The file is sparse, so it takes up hardly
  // any disk space.
  QorMakeSparseTestFile(temp.Child("big.txt"), std::int64_t{3} << 30);
  QorRegistryPlantKey(".txt", "text/x-big");
  QorRegistryPlantKey("text/x-big", "big text");
  QorAutoRelease<QorIAFile> file = File(temp.Child("big.txt"));
  std::int32_t size = 0x5eed;
  EXPECT_EQ(file->get_Size(size), E_ARITHMETIC_OVERFLOW);
  EXPECT_EQ(size, 0x5eed);
  BSTR type = nullptr;
  // The overflow belongs to the size alone. The type still resolves from ".txt" to "text/x-big"
  // and on to "big text".
  ASSERT_EQ(file->get_Type(type), S_OK);
  EXPECT_EQ(QorTakeString(type), "big text");
}

struct TypeCase {
  const char* label;
  const char* relativePath;
  const char* expected;
};
void PrintTo(const TypeCase& c, std::ostream* os) { *os << c.label; }

class QorFileTypeTest : public QorFolderTreeTest, public ::testing::WithParamInterface<TypeCase> {
 protected:
  // A type is found in two steps: the extension's key names a class, and the class's key holds the
  // text. The keys below form complete chains and chains broken at each step.
  void SetUp() override {
    QorRegistryPlantKey(".zqa", "zq/a");  // a complete chain
    QorRegistryPlantKey("zq/a", "zq a document");
    QorRegistryPlantKey(".zqgz", "zq/gz");
    QorRegistryPlantKey("zq/gz", "zq compressed");
    // A lure: a search from the first dot of pack.tar.zqgz would end at "zq archive", while the
    // last dot leads to "zq compressed".
    QorRegistryPlantKey(".tar.zqgz", "zq/tar");
    QorRegistryPlantKey("zq/tar", "zq archive");
    QorRegistryPlantKey(".zqnovalue", nullptr);  // a key without default value
    QorRegistryPlantKey(".zqnoclass", "zq/missing");
    QorRegistryHideKey("zq/missing");  // a class name without key
    QorRegistryPlantKey(".zqemptyclass", "zq/empty");
    QorRegistryPlantKey("zq/empty", nullptr);  // a class key without default value
    QorRegistryHideKey(".zqnone");             // an extension without key
    // The tail after a dot in a folder name: a key holding a separator, never a file type.
    QorRegistryPlantKey(".zqdir/README", "zq/tail");
    QorRegistryPlantKey("zq/tail", "zq tail");
  }
  void TearDown() override { QorRegistryClearPlanted(); }
};

TEST_P(QorFileTypeTest, FollowsTheLastDotOfTheFullPath) {
  QorAutoRelease<QorIAFile> file = File(temp.Child(GetParam().relativePath));
  auto* sentinel = reinterpret_cast<BSTR>(0x1);
  BSTR type = sentinel;
  // An unknown type is an answer and not an error, so the rows with a broken chain expect S_OK as
  // well. The files are never created, since the type needs only the path.
  ASSERT_EQ(file->get_Type(type), S_OK);
  EXPECT_EQ(QorTakeString(type), GetParam().expected);
}

// In "dir.zqdir/README" the text after the last dot is "zqdir/README", and a key for it is
// planted. The row still expects "Unknown", so a separator after the dot must rule out an
// extension.
INSTANTIATE_TEST_SUITE_P(
    Registry, QorFileTypeTest,
    ::testing::Values(TypeCase{"Known", "a.zqa", "zq a document"},
                      TypeCase{"NoDot", "README", "Unknown"},
                      TypeCase{"LastDotWins", "pack.tar.zqgz", "zq compressed"},
                      TypeCase{"DotInFolderNameOnly", "dir.zqdir/README", "Unknown"},
                      TypeCase{"DotInFolderBeforeAKnownName", "dir.tar/Makefile", "Unknown"},
                      TypeCase{"DotInFolderBeforeReadme", "dir.tar/README", "Unknown"},
                      TypeCase{"DotInFolderAndName", "dir.zqnone/a.zqa", "zq a document"},
                      TypeCase{"ExtensionWithoutKey", "a.zqnone", "Unknown"},
                      TypeCase{"KeyWithoutValue", "a.zqnovalue", "Unknown"},
                      TypeCase{"ClassWithoutKey", "a.zqnoclass", "Unknown"},
                      TypeCase{"ClassWithoutValue", "a.zqemptyclass", "Unknown"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(QorIAFileImplTest, TypeOfPlainTextFromTheSystemDatabase) {
  BSTR type = nullptr;
  ASSERT_EQ(File(temp.Child("notes.txt"))->get_Type(type), S_OK);
  EXPECT_EQ(QorTakeString(type), "plain text document");
}

// A FIFO is a file to the existence tests and has a size, but opening it would block until a
// writer or a reader comes: the stream is refused at once instead, as it is for a socket.
TEST_F(QorIAFileImplTest, AFifoOrASocketIsRefusedAtOnceInEveryMode) {
  QorMakeTestFifo(temp.Child("fifo"));
  QorMakeTestSocket(temp.Child("socket"));
  // A blocking open would hang the test instead of failing it, so the watchdog is set up before
  // the first one.
  QorTestWatchdog watchdog;
  for (const char* name : {"fifo", "socket"}) {
    QorAutoRelease<QorIAFile> file = File(temp.Child(name));
    std::int32_t size = -1;
    EXPECT_EQ(file->get_Size(size), S_OK) << name;
    EXPECT_EQ(size, 0) << name;
    for (const char* mode : {"ForReading", "ForWriting", "ForAppending"}) {
      auto* sentinel = reinterpret_cast<QorIATextStream*>(0x1);
      QorIATextStream* stream = sentinel;
      EXPECT_EQ(file->OpenAsTextStream(QorTestBSTR(mode).get(), stream), E_BAD_FILE_TYPE)
          << name << " " << mode;
      // Null, not the preset pointer: a refused open still writes its output, so the caller has no
      // stray stream to release.
      EXPECT_EQ(stream, nullptr) << name << " " << mode;
    }
  }
}

TEST_F(QorIAFileImplTest, CharacterDevicesOpenAsStreams) {
  QorTestWatchdog watchdog;
  QorAutoRelease<QorIAFile> null = File("/dev/null");
  QorAutoRelease<QorIATextStream> stream;
  ASSERT_EQ(null->OpenAsTextStream(QorTestBSTR("ForReading").get(), stream.out()), S_OK);
  // 7 is neither VARIANT_TRUE nor VARIANT_FALSE, so a call that wrote nothing would be noticed.
  VARIANT_BOOL atEnd = 7;
  EXPECT_EQ(stream->get_AtEndOfStream(atEnd), S_OK);
  EXPECT_EQ(atEnd, VARIANT_TRUE);
  ASSERT_EQ(null->OpenAsTextStream(QorTestBSTR("ForAppending").get(), stream.out()), S_OK);
  EXPECT_EQ(stream->Write(QorTestBSTR("gone").get()), S_OK);
  EXPECT_EQ(stream->Close(), S_OK);
}

TEST_F(QorIAFileImplTest, EachModeOpensANewStreamThatKeepsTheFileAlive) {
  QorAutoRelease<QorIAFile> file = File(temp.Child("log.txt"));
  QorAutoRelease<QorIATextStream> writer;
  ASSERT_EQ(file->OpenAsTextStream(QorTestBSTR("ForWriting").get(), writer.out()), S_OK);
  ASSERT_EQ(writer->Write(QorTestBSTR("one\n").get()), S_OK);
  // The writer is let go without Close, and its text must still be in the file before the appender
  // adds to it.
  writer.reset();
  QorAutoRelease<QorIATextStream> appender;
  ASSERT_EQ(file->OpenAsTextStream(QorTestBSTR("ForAppending").get(), appender.out()), S_OK);
  ASSERT_EQ(appender->Write(QorTestBSTR("two\n").get()), S_OK);
  appender.reset();
  EXPECT_EQ(QorReadTestFile(temp.Child("log.txt")), "one\ntwo\n");

  QorAutoRelease<QorIATextStream> first;
  ASSERT_EQ(file->OpenAsTextStream(QorTestBSTR("ForReading").get(), first.out()), S_OK);
  QorAutoRelease<QorIATextStream> second;
  ASSERT_EQ(file->OpenAsTextStream(QorTestBSTR("ForReading").get(), second.out()), S_OK);
  EXPECT_NE(first.get(), second.get());
  // A raw pointer without a reference of its own. Once the handle and the tree are gone, the two
  // open streams are what keeps it valid.
  auto* impl = ImplOf<QorIAFileImpl>(file);
  file.reset();
  top->Release();  // the cache's reference goes with the tree
  // The fixture's destructor releases top unless it is null, so this prevents a second release.
  top = nullptr;
  // The streams hold the file; each reads from its own position.
  BSTR line = nullptr;
  ASSERT_EQ(first->ReadLine(line), S_OK);
  EXPECT_EQ(QorTakeString(line), "one");
  ASSERT_EQ(second->ReadLine(line), S_OK);
  EXPECT_EQ(QorTakeString(line), "one");
  // The file object itself lost its place with the tree.
  EXPECT_TRUE(impl->IsDeleted());
}

TEST_F(QorIAFileImplTest, OpeningAMissingFileForReadingFailsAndCreatesNothing) {
  QorAutoRelease<QorIAFile> file = File(temp.Child("missing.txt"));
  // One element more than the path has bytes, for the terminator.
  std::vector<OLECHAR> path(temp.Child("missing.txt").size() + 1);
  QorUnicodeString(temp.Child("missing.txt").c_str()).ConvertToWChar(path.data());
  QorFileHandle handle = 0;
  const HRESULT expected = QorFOpen(path.data(), "r", handle);
  ASSERT_LT(expected, 0);
  auto* sentinel = reinterpret_cast<QorIATextStream*>(0x1);
  QorIATextStream* stream = sentinel;
  // The failure must be the one a plain open for reading gives, passed on unchanged.
  EXPECT_EQ(file->OpenAsTextStream(QorTestBSTR("ForReading").get(), stream), expected);
  EXPECT_EQ(stream, nullptr);
  EXPECT_FALSE(QorTestPathExists(temp.Child("missing.txt")));
}

TEST_F(QorIAFileImplTest, UnknownModesOpenNothing) {
  QorAutoRelease<QorIAFile> file = File(temp.Child("never.txt"));
  // Modes must match exactly: other case, a trailing blank, the C library's "r" and a known mode
  // with a letter added are all refused.
  for (const char* mode : {"", "forreading", "ForReading ", "r", "ForWritingX"}) {
    auto* sentinel = reinterpret_cast<QorIATextStream*>(0x1);
    QorIATextStream* stream = sentinel;
    EXPECT_EQ(file->OpenAsTextStream(QorTestBSTR(mode).get(), stream), E_FAIL) << mode;
    EXPECT_EQ(stream, nullptr);
  }
  EXPECT_FALSE(QorTestPathExists(temp.Child("never.txt")));
}

TEST_F(QorIAFileImplTest, ADeletedFileFailsAndIsReleasedOnce) {
  QorWriteTestFile(temp.Child("a.txt"), "a");
  QorAutoRelease<QorIAFile> file = File(temp.Child("a.txt"));
  auto* impl = ImplOf<QorIAFileImpl>(file);
  auto* folder = ImplOf<QorIAFolderImpl>(Folder(temp.Path()));
  // Includes the cache's reference, which the first mark must give back.
  const long references = impl->GetRefCount();

  ASSERT_EQ(impl->MarkDeleted(), S_OK);
  EXPECT_EQ(folder->FindCachedFile("a.txt"), nullptr);
  EXPECT_EQ(impl->GetRefCount(), references - 1);
  // A second mark fails and releases nothing. Dropping another reference here would take the one
  // that the handle file still relies on.
  EXPECT_EQ(impl->MarkDeleted(), E_FAIL);
  EXPECT_EQ(impl->GetRefCount(), references - 1);

  std::int32_t size = 0x5eed;
  EXPECT_EQ(file->get_Size(size), E_FAIL);
  EXPECT_EQ(size, 0x5eed);
  BSTR type = nullptr;
  EXPECT_EQ(file->get_Type(type), E_FAIL);
  EXPECT_EQ(type, nullptr);
  auto* sentinel = reinterpret_cast<QorIATextStream*>(0x1);
  QorIATextStream* stream = sentinel;
  EXPECT_EQ(file->OpenAsTextStream(QorTestBSTR("ForReading").get(), stream), E_FAIL);
  EXPECT_EQ(stream, nullptr);
  EXPECT_TRUE(QorTestPathExists(temp.Child("a.txt")));  // the disk is not touched
  // A new request for the path makes a new object.
  EXPECT_NE(ImplOf<QorIAFileImpl>(File(temp.Child("a.txt"))), impl);
}

}  // namespace
