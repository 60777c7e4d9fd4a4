// The module's tie classes: one per pair of interface and implementation class.
#pragma once

#include "KyvAppRootImpl.h"
#include "QorIAFileComponentImpl.h"
#include "QorIAFileImpl.h"
#include "QorIAFileSystemImpl.h"
#include "QorIAFiles.h"
#include "QorIAFilesImpl.h"
#include "QorIAFolderImpl.h"
#include "QorIAFolders.h"
#include "QorIAFoldersImpl.h"
#include "QorIARootApp.h"
#include "QorIASettingControllers.h"
#include "QorIASettingControllersImpl.h"
#include "QorIASystemConfiguration.h"
#include "QorIASystemConfigurationImpl.h"
#include "QorIATextStream.h"
#include "QorIATextStreamImpl.h"
#include "QorIGenTrac.h"
#include "QorTie.h"
#include "ZandrelExport.h"

// Every tie class of the module (variant, interface, implementation class), in the order of
// the registration table; ZandrelRegistration.cpp defines them from the same list.
#define ZANDREL_TIES(TIE)                                                  \
  TIE(FoundAgainHooked, QorIAFileComponent, QorIAFileComponentImpl)        \
  TIE(FoundAgainHooked, QorIAFile, QorIAFileImpl)                          \
  TIE(FoundAgainHooked, QorIAFileSystem, QorIAFileSystemImpl)              \
  TIE(FoundAgainHooked, QorIAFiles, QorIAFilesImpl)                        \
  TIE(FoundAgainHooked, QorIAFolder, QorIAFolderImpl)                      \
  TIE(FoundAgainHooked, QorIAFolders, QorIAFoldersImpl)                    \
  TIE(NewHooked, QorIASettingControllers, QorIASettingControllersImpl)     \
  TIE(NewUnhooked, QorIASystemConfiguration, QorIASystemConfigurationImpl) \
  TIE(FoundAgainHooked, QorIATextStream, QorIATextStreamImpl)              \
  TIE(FoundAgainHooked, QorIARootApp, KyvAppRootImpl)                      \
  /* The journal interface is not an automation interface: a plain tie. */ \
  TIE(PlainFoundAgain, QorIGenTrac, KyvAppRootImpl)

#define ZANDREL_DECLARE_TIE(Variant, Interface, Impl) \
  QOR_DECLARE_TIE(ZANDREL_API, Variant, Interface, Impl)
ZANDREL_TIES(ZANDREL_DECLARE_TIE)
