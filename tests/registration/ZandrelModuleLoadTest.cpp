// The module as the application loads it: its marker, its exported factories and the
// dictionary entries that loading makes.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "QorFillDictionary.h"

namespace {

const char* const kFactories[] = {
    "CreateTIEQorIAFileComponentQorIAFileComponentImpl",
    "CreateTIEQorIAFileQorIAFileImpl",
    "CreateTIEQorIAFileSystemQorIAFileSystemImpl",
    "CreateTIEQorIAFilesQorIAFilesImpl",
    "CreateTIEQorIAFolderQorIAFolderImpl",
    "CreateTIEQorIAFoldersQorIAFoldersImpl",
    "CreateTIEQorIASettingControllersQorIASettingControllersImpl",
    "CreateTIEQorIASystemConfigurationQorIASystemConfigurationImpl",
    "CreateTIEQorIATextStreamQorIATextStreamImpl",
    "CreateTIEQorIARootAppKyvAppRootImpl",
    "CreateTIEQorIGenTracKyvAppRootImpl",
};

TEST(ModuleLoad, MarkerFactoriesAndTwelveEntries) {
  EXPECT_EQ(QorDictionaryCountForModule("Zandrel"), 0);
  void* module = dlopen(ZANDREL_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  auto marker = reinterpret_cast<int (*)()>(dlsym(module, "MERVANE_ZOLT2_INTERNAL_Zandrel"));
  ASSERT_NE(marker, nullptr);
  EXPECT_EQ(marker(), 1);
  for (const char* factory : kFactories) EXPECT_NE(dlsym(module, factory), nullptr) << factory;
  EXPECT_EQ(QorDictionaryCountForModule("Zandrel"), 12);
  // The module stays loaded: its exit routines run at process end.
}

}  // namespace
