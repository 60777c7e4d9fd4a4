// The registration table: one dictionary entry per pair of implementation class and
// interface, registered at load time in this order. Nothing else runs at load time.
#include "QorFillDictionary.h"
#include "ZandrelTies.h"

namespace {
// Adapts a tie factory, which returns its interface, to the dictionary's factory type.
template <auto Factory>
QorBaseUnknown* Factory_(QorBaseUnknown* component, QorBaseUnknown* second) {
  return Factory(component, second);
}
}  // namespace

QOR_DEFINE_TIE(QorIAFileComponent, QorIAFileComponentImpl)
QorFillDictionary row1(QorIAFileComponentImpl::MetaObject(), QorIAFileComponent::MetaObject(),
                       &Factory_<CreateTIEQorIAFileComponentQorIAFileComponentImpl>, nullptr, 1);
QOR_DEFINE_TIE(QorIAFile, QorIAFileImpl)
QorFillDictionary row2(QorIAFileImpl::MetaObject(), QorIAFile::MetaObject(),
                       &Factory_<CreateTIEQorIAFileQorIAFileImpl>, nullptr, 1);
QOR_DEFINE_TIE(QorIAFileSystem, QorIAFileSystemImpl)
QorFillDictionary row3(QorIAFileSystemImpl::MetaObject(), QorIAFileSystem::MetaObject(),
                       &Factory_<CreateTIEQorIAFileSystemQorIAFileSystemImpl>, nullptr, 1);
QOR_DEFINE_TIE(QorIAFiles, QorIAFilesImpl)
QorFillDictionary row4(QorIAFilesImpl::MetaObject(), QorIAFiles::MetaObject(),
                       &Factory_<CreateTIEQorIAFilesQorIAFilesImpl>, nullptr, 1);
QOR_DEFINE_TIE(QorIAFolder, QorIAFolderImpl)
QorFillDictionary row5(QorIAFolderImpl::MetaObject(), QorIAFolder::MetaObject(),
                       &Factory_<CreateTIEQorIAFolderQorIAFolderImpl>, nullptr, 1);
QOR_DEFINE_TIE(QorIAFolders, QorIAFoldersImpl)
QorFillDictionary row6(QorIAFoldersImpl::MetaObject(), QorIAFolders::MetaObject(),
                       &Factory_<CreateTIEQorIAFoldersQorIAFoldersImpl>, nullptr, 1);
QOR_DEFINE_TIE(QorIASettingControllers, QorIASettingControllersImpl)
QorFillDictionary row7(QorIASettingControllersImpl::MetaObject(),
                       QorIASettingControllers::MetaObject(),
                       &Factory_<CreateTIEQorIASettingControllersQorIASettingControllersImpl>,
                       nullptr, 1);
QOR_DEFINE_TIE(QorIASystemConfiguration, QorIASystemConfigurationImpl)
QorFillDictionary row8(QorIASystemConfigurationImpl::MetaObject(),
                       QorIASystemConfiguration::MetaObject(),
                       &Factory_<CreateTIEQorIASystemConfigurationQorIASystemConfigurationImpl>,
                       nullptr, 1);
QOR_DEFINE_TIE(QorIATextStream, QorIATextStreamImpl)
QorFillDictionary row9(QorIATextStreamImpl::MetaObject(), QorIATextStream::MetaObject(),
                       &Factory_<CreateTIEQorIATextStreamQorIATextStreamImpl>, nullptr, 1);
QOR_DEFINE_TIE(QorIARootApp, KyvAppRootImpl)
QorFillDictionary row10(KyvAppRootImpl::MetaObject(), QorIARootApp::MetaObject(),
                        &Factory_<CreateTIEQorIARootAppKyvAppRootImpl>, nullptr, 1);
QorFillDictionary row11(QorIASettingControllersImpl::MetaObject(),
                        QorIASettingControllers::MetaObject(), "KyvAppRoot",
                        &Factory_<CreateTIEQorIASettingControllersQorIASettingControllersImpl>);
QorFillDictionary row12(KyvAppRootImpl::MetaObject(), QorIGenTrac::MetaObject(),
                        &CreateTIEQorIGenTracKyvAppRootImpl, nullptr, 1);
