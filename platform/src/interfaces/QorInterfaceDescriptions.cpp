// Descriptions of the interface library's automation interfaces, for late-bound calls.
#include "QorDescribeInterface.h"
#include "QorIAApplication.h"
#include "QorIAFile.h"
#include "QorIAFileComponent.h"
#include "QorIAFileSystem.h"
#include "QorIAFiles.h"
#include "QorIAFolder.h"
#include "QorIAFolders.h"
#include "QorIARootApp.h"
#include "QorIASettingController.h"
#include "QorIASettingControllers.h"
#include "QorIASystemConfiguration.h"
#include "QorIATextStream.h"

// Tie_GetIDsOfNames and Tie_Invoke look these up by interface identifier; where nothing is found
// they answer DISP_E_UNKNOWNNAME and DISP_E_MEMBERNOTFOUND. QorIABase, QorIACollection,
// QorIGenTrac and QorICallTrac2 have meta-classes in the library but no line here.
QOR_DEFINE_INTERFACE_DESCRIPTION(QorIAFileSystem)
QOR_DEFINE_INTERFACE_DESCRIPTION(QorIAFileComponent)
QOR_DEFINE_INTERFACE_DESCRIPTION(QorIAFile)
QOR_DEFINE_INTERFACE_DESCRIPTION(QorIAFolder)
QOR_DEFINE_INTERFACE_DESCRIPTION(QorIAFiles)
QOR_DEFINE_INTERFACE_DESCRIPTION(QorIAFolders)
QOR_DEFINE_INTERFACE_DESCRIPTION(QorIATextStream)
QOR_DEFINE_INTERFACE_DESCRIPTION(QorIASystemConfiguration)
QOR_DEFINE_INTERFACE_DESCRIPTION(QorIASettingControllers)
QOR_DEFINE_INTERFACE_DESCRIPTION(QorIASettingController)
QOR_DEFINE_INTERFACE_DESCRIPTION(QorIARootApp)
QOR_DEFINE_INTERFACE_DESCRIPTION(QorIAApplication)
