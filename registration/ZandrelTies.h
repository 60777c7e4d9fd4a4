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
#include "QorTie.h"
#include "TIEQorIGenTracKyvAppRootImpl.h"
#include "ZandrelExport.h"

// Tie classes are declared here as their implementation classes land, in the order of the
// registration table.
QOR_DECLARE_TIE(ZANDREL_API, 1, QorIAFileComponent, QorIAFileComponentImpl,
                QOR_TIE_HOOKED_OPERATION)
QOR_DECLARE_TIE(ZANDREL_API, 1, QorIAFile, QorIAFileImpl, QOR_TIE_HOOKED_OPERATION)
QOR_DECLARE_TIE(ZANDREL_API, 1, QorIAFileSystem, QorIAFileSystemImpl, QOR_TIE_HOOKED_OPERATION)
QOR_DECLARE_TIE(ZANDREL_API, 1, QorIAFiles, QorIAFilesImpl, QOR_TIE_HOOKED_OPERATION)
QOR_DECLARE_TIE(ZANDREL_API, 1, QorIAFolder, QorIAFolderImpl, QOR_TIE_HOOKED_OPERATION)
QOR_DECLARE_TIE(ZANDREL_API, 1, QorIAFolders, QorIAFoldersImpl, QOR_TIE_HOOKED_OPERATION)
QOR_DECLARE_TIE(ZANDREL_API, 2, QorIASettingControllers, QorIASettingControllersImpl,
                QOR_TIE_HOOKED_OPERATION)
QOR_DECLARE_TIE(ZANDREL_API, 3, QorIASystemConfiguration, QorIASystemConfigurationImpl,
                QOR_TIE_PLAIN_OPERATION)
QOR_DECLARE_TIE(ZANDREL_API, 1, QorIATextStream, QorIATextStreamImpl, QOR_TIE_HOOKED_OPERATION)
QOR_DECLARE_TIE(ZANDREL_API, 1, QorIARootApp, KyvAppRootImpl, QOR_TIE_HOOKED_OPERATION)
