// The registration table: one dictionary entry per pair of implementation class and
// interface, registered at load time in this order. Nothing else runs at load time.
#include "QorFillDictionary.h"
#include "ZandrelTies.h"

#define ZANDREL_DEFINE_TIE(Variant, Interface, Impl) QOR_DEFINE_TIE(Interface, Impl)
ZANDREL_TIES(ZANDREL_DEFINE_TIE)

namespace {
// The elements are constructed in order, each registering its entry.
QorFillDictionary registrationTable[] = {
    QOR_TIE_ENTRY(QorIAFileComponent, QorIAFileComponentImpl),
    QOR_TIE_ENTRY(QorIAFile, QorIAFileImpl),
    QOR_TIE_ENTRY(QorIAFileSystem, QorIAFileSystemImpl),
    QOR_TIE_ENTRY(QorIAFiles, QorIAFilesImpl),
    QOR_TIE_ENTRY(QorIAFolder, QorIAFolderImpl),
    QOR_TIE_ENTRY(QorIAFolders, QorIAFoldersImpl),
    QOR_TIE_ENTRY(QorIASettingControllers, QorIASettingControllersImpl),
    QOR_TIE_ENTRY(QorIASystemConfiguration, QorIASystemConfigurationImpl),
    QOR_TIE_ENTRY(QorIATextStream, QorIATextStreamImpl),
    QOR_TIE_ENTRY(QorIARootApp, KyvAppRootImpl),
    // The setting controllers collection extends the application root as well.
    QOR_TIE_EXTENSION_ENTRY(QorIASettingControllers, QorIASettingControllersImpl, "KyvAppRoot"),
    QOR_TIE_ENTRY(QorIGenTrac, KyvAppRootImpl),
};
}  // namespace
