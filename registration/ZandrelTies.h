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

// In the order of the registration table.
QOR_DECLARE_TIE(ZANDREL_API, FoundAgainHooked, QorIAFileComponent, QorIAFileComponentImpl)
QOR_DECLARE_TIE(ZANDREL_API, FoundAgainHooked, QorIAFile, QorIAFileImpl)
QOR_DECLARE_TIE(ZANDREL_API, FoundAgainHooked, QorIAFileSystem, QorIAFileSystemImpl)
QOR_DECLARE_TIE(ZANDREL_API, FoundAgainHooked, QorIAFiles, QorIAFilesImpl)
QOR_DECLARE_TIE(ZANDREL_API, FoundAgainHooked, QorIAFolder, QorIAFolderImpl)
QOR_DECLARE_TIE(ZANDREL_API, FoundAgainHooked, QorIAFolders, QorIAFoldersImpl)
QOR_DECLARE_TIE(ZANDREL_API, NewHooked, QorIASettingControllers, QorIASettingControllersImpl)
QOR_DECLARE_TIE(ZANDREL_API, NewUnhooked, QorIASystemConfiguration, QorIASystemConfigurationImpl)
QOR_DECLARE_TIE(ZANDREL_API, FoundAgainHooked, QorIATextStream, QorIATextStreamImpl)
QOR_DECLARE_TIE(ZANDREL_API, FoundAgainHooked, QorIARootApp, KyvAppRootImpl)
// The journal interface is not an automation interface: its tie is a plain one.
QOR_DECLARE_TIE(ZANDREL_API, PlainFoundAgain, QorIGenTrac, KyvAppRootImpl)
