// Identifiers and meta-classes of the interface library.
#include "QorIAApplication.h"
#include "QorIABase.h"
#include "QorIACollection.h"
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
#include "QorICallTrac2.h"
#include "QorIGenTrac.h"

// Defines an interface's identifier, its meta-class accessor and its name, which is the macro
// argument turned into a string. The last eight bytes come through the variable arguments, because
// they fill the nested array of the IID. `baseMeta` is pasted inside the `if`, so it is evaluated
// when the meta-class is first asked for, not at program start: the first QorIAFile::MetaObject()
// calls QorIAFileComponent::MetaObject(), which calls QorIABase::MetaObject(), whose base is null.
// The bases therefore exist before the derived class is retrieved. A null result is not kept as
// final; the next call tries again.
#define QOR_DEFINE_INTERFACE(Interface, baseMeta, d1, d2, d3, ...)                         \
  const IID IID_##Interface = {d1, d2, d3, {__VA_ARGS__}};                                   \
  QorMetaClass* Interface::MetaObject() {                                                    \
    static QorMetaClass* meta = nullptr;                                                     \
    if (!meta) meta = fct_RetrieveInterfaceMetaObject(IID_##Interface, #Interface, baseMeta); \
    return meta;                                                                             \
  }                                                                                          \
  const IID& Interface::ClassId() { return IID_##Interface; }                               \
  const char* Interface::ClassName() { return #Interface; }

// Identifiers must be unique, since ties and late-bound calls tell interfaces apart by them alone.
// Within this list they differ in the first number and in the last byte, which repeats that
// number's low byte: QorIAFile has 0x5a1d0011 and ends in 0x11. A new line needs both changed. The
// second argument names the base interface, or nullptr for a root; the order of the lines does not
// matter to it, because it is evaluated on first use.
QOR_DEFINE_INTERFACE(QorIABase, nullptr, 0x5a1d0001, 0x0f5c, 0x4e2a, 0x8b, 0x01, 0x51, 0x6f, 0x72, 0x49, 0x41, 0x01)
QOR_DEFINE_INTERFACE(QorIACollection, nullptr, 0x5a1d0002, 0x0f5c, 0x4e2a, 0x8b, 0x01, 0x51, 0x6f, 0x72, 0x49, 0x41, 0x02)
QOR_DEFINE_INTERFACE(QorIAFileComponent, QorIABase::MetaObject(), 0x5a1d0010, 0x0f5c, 0x4e2a, 0x8b, 0x01, 0x51, 0x6f, 0x72, 0x49, 0x41, 0x10)
QOR_DEFINE_INTERFACE(QorIAFile, QorIAFileComponent::MetaObject(), 0x5a1d0011, 0x0f5c, 0x4e2a, 0x8b, 0x01, 0x51, 0x6f, 0x72, 0x49, 0x41, 0x11)
QOR_DEFINE_INTERFACE(QorIAFolder, QorIAFileComponent::MetaObject(), 0x5a1d0012, 0x0f5c, 0x4e2a, 0x8b, 0x01, 0x51, 0x6f, 0x72, 0x49, 0x41, 0x12)
QOR_DEFINE_INTERFACE(QorIAFileSystem, QorIABase::MetaObject(), 0x5a1d0013, 0x0f5c, 0x4e2a, 0x8b, 0x01, 0x51, 0x6f, 0x72, 0x49, 0x41, 0x13)
QOR_DEFINE_INTERFACE(QorIAFiles, QorIACollection::MetaObject(), 0x5a1d0014, 0x0f5c, 0x4e2a, 0x8b, 0x01, 0x51, 0x6f, 0x72, 0x49, 0x41, 0x14)
QOR_DEFINE_INTERFACE(QorIAFolders, QorIACollection::MetaObject(), 0x5a1d0015, 0x0f5c, 0x4e2a, 0x8b, 0x01, 0x51, 0x6f, 0x72, 0x49, 0x41, 0x15)
QOR_DEFINE_INTERFACE(QorIATextStream, QorIABase::MetaObject(), 0x5a1d0016, 0x0f5c, 0x4e2a, 0x8b, 0x01, 0x51, 0x6f, 0x72, 0x49, 0x41, 0x16)
QOR_DEFINE_INTERFACE(QorIASystemConfiguration, QorIABase::MetaObject(), 0x5a1d0020, 0x0f5c, 0x4e2a, 0x8b, 0x01, 0x51, 0x6f, 0x72, 0x49, 0x41, 0x20)
QOR_DEFINE_INTERFACE(QorIASettingControllers, QorIACollection::MetaObject(), 0x5a1d0021, 0x0f5c, 0x4e2a, 0x8b, 0x01, 0x51, 0x6f, 0x72, 0x49, 0x41, 0x21)
QOR_DEFINE_INTERFACE(QorIASettingController, QorIABase::MetaObject(), 0x5a1d0022, 0x0f5c, 0x4e2a, 0x8b, 0x01, 0x51, 0x6f, 0x72, 0x49, 0x41, 0x22)
QOR_DEFINE_INTERFACE(QorIAApplication, QorIABase::MetaObject(), 0x5a1d0023, 0x0f5c, 0x4e2a, 0x8b, 0x01, 0x51, 0x6f, 0x72, 0x49, 0x41, 0x23)
QOR_DEFINE_INTERFACE(QorIARootApp, QorIABase::MetaObject(), 0x5a1d0024, 0x0f5c, 0x4e2a, 0x8b, 0x01, 0x51, 0x6f, 0x72, 0x49, 0x41, 0x24)
QOR_DEFINE_INTERFACE(QorIGenTrac, nullptr, 0x5a1d0030, 0x0f5c, 0x4e2a, 0x8b, 0x01, 0x51, 0x6f, 0x72, 0x49, 0x41, 0x30)
QOR_DEFINE_INTERFACE(QorICallTrac2, nullptr, 0x5a1d0031, 0x0f5c, 0x4e2a, 0x8b, 0x01, 0x51, 0x6f, 0x72, 0x49, 0x41, 0x31)
