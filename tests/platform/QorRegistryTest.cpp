/*
 * Runs the registry calls on HKEY_CLASSES_ROOT, where the key of an extension holds a media type
 * and the key of that type holds its description. Whole values are read through ReadDefault, which
 * opens the key, asks for the size, fetches the data and closes the key again. The tests of short
 * buffers and of handles make the calls themselves to see each result. Planted and hidden keys are
 * state that the tests share, so the fixture clears them after each test.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "QorRegistry.h"
#include "QorResult.h"
#include "QorTestLocale.h"

namespace {

// Set while the globals are initialised, so the choice of language is made before the tests run;
// the test that compares an English description checks it first.
const bool kEnglishDescriptions = QorUseEnglishDescriptions();

// Neither null nor an open key. Outputs start with it, so a failed open must be seen to write
// null, and it also serves as a handle that was never opened.
HKEY const kSentinelKey = reinterpret_cast<HKEY>(0x1);

class QorRegistryTest : public ::testing::Test {
 protected:
  void TearDown() override { QorRegistryClearPlanted(); }

  // The default value of `name` below HKEY_CLASSES_ROOT, read the way callers do: size first.
  static LONG ReadDefault(const char16_t* name, std::u16string& value) {
    HKEY key = kSentinelKey;
    LONG rc = RegOpenKeyExW(HKEY_CLASSES_ROOT, name, 0, KEY_READ, &key);
    if (rc != ERROR_SUCCESS) {
      EXPECT_EQ(key, nullptr);
      return rc;
    }
    DWORD size = 0;
    DWORD type = 0xdeadbeef;
    // With no data buffer the query only reports the type and the number of bytes needed.
    rc = RegQueryValueExW(key, nullptr, nullptr, &type, nullptr, &size);
    if (rc == ERROR_SUCCESS) {
      EXPECT_EQ(type, REG_SZ);
      // The size is in bytes and includes the terminating zero: "abc" needs 8 bytes, so 4 units.
      // The '#' filling shows that the zero checked below was written by the query.
      std::u16string buffer(size / 2, u'#');
      // An empty value name means the default value, just as null does in the query above.
      rc = RegQueryValueExW(key, u"", nullptr, nullptr, reinterpret_cast<LPBYTE>(buffer.data()),
                            &size);
      EXPECT_EQ(size, buffer.size() * 2);
      EXPECT_EQ(buffer.back(), u'\0');
      // Written only on success, so a caller's sentinel survives a failed read.
      value = buffer.substr(0, buffer.size() - 1);
    }
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    return rc;
  }
};

TEST_F(QorRegistryTest, RealDatabaseKnowsTextFiles) {
  ASSERT_TRUE(kEnglishDescriptions);
  std::u16string type;
  ASSERT_EQ(ReadDefault(u".txt", type), ERROR_SUCCESS);
  EXPECT_EQ(type, u"text/plain");
  std::u16string description;
  ASSERT_EQ(ReadDefault(u"text/plain", description), ERROR_SUCCESS);
  EXPECT_EQ(description, u"plain text document");
}

TEST_F(QorRegistryTest, UnknownNamesAreNoKeys) {
  std::u16string value = u"sentinel";
  EXPECT_EQ(ReadDefault(u".qor-no-such-extension", value), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(ReadDefault(u"text/qor-no-such-type", value), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(ReadDefault(u".", value), ERROR_FILE_NOT_FOUND);
  // A path below an extension is not found, though .txt itself is a key.
  EXPECT_EQ(ReadDefault(u".txt\\shell", value), ERROR_FILE_NOT_FOUND);
  // An extension cut across a folder name, even when its last part names a known file.
  EXPECT_EQ(ReadDefault(u".tar/Makefile", value), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(ReadDefault(u".d/notes.txt", value), ERROR_FILE_NOT_FOUND);
  // An extension with a slash in it stays unknown even when a key of exactly that name is planted.
  QorRegistryPlantKey(".zq/planted", "zq/planted");
  EXPECT_EQ(ReadDefault(u".zq/planted", value), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(value, u"sentinel");
}

TEST_F(QorRegistryTest, PlantedKeysComeFirstHiddenOnesAreGone) {
  QorRegistryPlantKey(".txt", "qor/planted");
  QorRegistryPlantKey("qor/planted", "planted description");
  // A key planted with null exists but has no default value: it opens, and only the query fails.
  QorRegistryPlantKey(".novalue", nullptr);
  std::u16string value;
  // The key was planted in lower case, so this also shows that case does not matter for an
  // extension.
  EXPECT_EQ(ReadDefault(u".TXT", value), ERROR_SUCCESS);
  EXPECT_EQ(value, u"qor/planted");
  EXPECT_EQ(ReadDefault(u"qor/planted", value), ERROR_SUCCESS);
  EXPECT_EQ(value, u"planted description");

  HKEY key = kSentinelKey;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u".novalue", 0, KEY_READ, &key), ERROR_SUCCESS);
  DWORD size = 77;
  EXPECT_EQ(RegQueryValueExW(key, nullptr, nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);

  // Hiding wins over the value planted for the same name above.
  QorRegistryHideKey(".txt");
  EXPECT_EQ(ReadDefault(u".txt", value), ERROR_FILE_NOT_FOUND);
  QorRegistryClearPlanted();
  EXPECT_EQ(ReadDefault(u".novalue", value), ERROR_FILE_NOT_FOUND);
}

TEST_F(QorRegistryTest, QuerySizesAndShortBuffers) {
  QorRegistryPlantKey(".qor", "abc");
  HKEY key = kSentinelKey;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u".qor", 0, KEY_READ, &key), ERROR_SUCCESS);

  char16_t buffer[8] = {u'#', u'#', u'#', u'#', u'#', u'#', u'#', u'#'};
  DWORD size = 6;  // room for "abc" without its terminating zero
  DWORD type = 0xdeadbeef;
  EXPECT_EQ(RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<LPBYTE>(buffer), &size),
            ERROR_MORE_DATA);
  // The size goes in as the room and comes out as the need: 6 bytes were offered, and three
  // letters with their zero take 8.
  EXPECT_EQ(size, 8u);
  // A buffer that is too short is not filled in part.
  EXPECT_EQ(buffer[0], u'#');
  size = sizeof(buffer);
  EXPECT_EQ(RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<LPBYTE>(buffer), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(size, 8u);
  // The length is given because a string built from the literal alone would stop at the zero and
  // not compare it.
  EXPECT_EQ(std::u16string(buffer, 4), std::u16string(u"abc\0", 4));
  EXPECT_EQ(buffer[4], u'#');
  EXPECT_EQ(type, REG_SZ);

  EXPECT_EQ(RegQueryValueExW(key, u"named", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
  DWORD reserved = 0;
  EXPECT_EQ(RegQueryValueExW(key, nullptr, &reserved, &type, nullptr, &size),
            ERROR_INVALID_PARAMETER);
  // A buffer without a size is refused, since its room is unknown.
  EXPECT_EQ(
      RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<LPBYTE>(buffer), nullptr),
      ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

TEST_F(QorRegistryTest, HandlesAreChecked) {
  QorRegistryPlantKey(".qor", "abc");
  HKEY key = kSentinelKey;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u".qor", 0, KEY_READ, &key), ERROR_SUCCESS);
  HKEY below = kSentinelKey;
  EXPECT_EQ(RegOpenKeyExW(key, u"shell", 0, KEY_READ, &below), ERROR_FILE_NOT_FOUND);
  // The failed open replaced the sentinel with null.
  EXPECT_EQ(below, nullptr);
  EXPECT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u".qor", 0, 0x20006 /* write */, &below),
            ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u".qor", 0, KEY_READ, nullptr),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);

  // A closed key, or one never opened, is no handle.
  DWORD size = 0;
  EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegQueryValueExW(key, nullptr, nullptr, nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegOpenKeyExW(key, u".qor", 0, KEY_READ, &below), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegOpenKeyExW(kSentinelKey, u".qor", 0, KEY_READ, &below), ERROR_INVALID_HANDLE);
  // The predefined root was never opened here, yet closing it succeeds.
  EXPECT_EQ(RegCloseKey(HKEY_CLASSES_ROOT), ERROR_SUCCESS);
}

}  // namespace
