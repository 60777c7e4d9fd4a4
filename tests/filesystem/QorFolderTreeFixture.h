// A tree of folder objects of its own for white-box tests: a top folder "ROOT" that the test
// owns, a fresh temporary directory, and helpers to reach objects and their paths.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "QorAutoRelease.h"
#include "QorIAFileImpl.h"
#include "QorIAFolderImpl.h"
#include "QorTestFiles.h"
#include "QorTestText.h"
#include "QorTieRuntime.h"

class QorFolderTreeTest : public ::testing::Test {
 protected:
  ~QorFolderTreeTest() override {
    if (top) top->Release();
    EXPECT_EQ(QorLiveTieCount(), 0);
  }

  QorAutoRelease<QorIAFolder> Folder(const std::string& path) {
    QorAutoRelease<QorIAFolder> folder;
    EXPECT_EQ(top->GetFolderObject(QorUnicodeString(path.c_str()), folder.out()), S_OK) << path;
    return folder;
  }
  QorAutoRelease<QorIAFile> File(const std::string& path) {
    QorAutoRelease<QorIAFile> file;
    EXPECT_EQ(top->GetFileObject(QorUnicodeString(path.c_str()), file.out()), S_OK) << path;
    return file;
  }
  // The implementation behind an interface.
  template <class Impl, class I>
  static Impl* ImplOf(const QorAutoRelease<I>& p) {
    return p ? dynamic_cast<Impl*>(p->GetImpl(0)) : nullptr;
  }
  static std::string PathOf(QorIAFileComponent* item) {
    BSTR path = nullptr;
    EXPECT_EQ(item->get_Path(path), S_OK);
    return QorTakeString(path);
  }
  static std::string NameOf(QorIAFileComponent* item) {
    BSTR name = nullptr;
    EXPECT_EQ(item->get_Name(name), S_OK);
    return QorTakeString(name);
  }

  QorTempDirectory temp;
  QorIAFolderImpl* top = new QorIAFolderImpl(nullptr, "ROOT");
};
