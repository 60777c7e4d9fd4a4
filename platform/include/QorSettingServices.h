// Setting repositories and component classes, made by name; scripts ask for them by name,
// through the setting controllers. A repository is a key file of the user's configuration,
// $XDG_CONFIG_HOME/zandrel/<name> (~/.config/zandrel/<name> without that variable), unless
// platform code (or a test) registered a repository of its own under that name.
#pragma once

#include "QorResult.h"
#include "QorTieRuntime.h"
#include "QorTypes.h"

class QorBaseUnknown;
class QorMetaClass;

// No component class of that name is registered.
inline constexpr HRESULT REGDB_E_CLASSNOTREG = QorMakeResult(0x80040154u);

// Gives the repository with one reference for the caller, or a failure code, which the
// request passes on unchanged.
using QorSettingRepositoryFactory = HRESULT (*)(QorBaseUnknown*& repository);

// Registers the repository `name` (copied), which then stands for the key file of that
// name. E_INVALIDARG for a null or empty name or a null
// factory, E_ALREADY_EXISTS when the name is taken, E_OUTOFMEMORY.
QOR_PLATFORM_API HRESULT QorRegisterSettingRepository(const char* name,
                                                      QorSettingRepositoryFactory factory);
// The repository `name` with one reference for the caller: a registered one, else the key
// file of that name, existing or new (a new one makes no file until its first commit).
// `repository` is null first and stays null on failure: E_INVALIDARG (a null name, or one
// that is not a plain file name: letters, digits, '_', '-', '.', not starting with '.'),
// the factory's own code, E_FAIL when a factory reports success without a repository, or
// the code of a missing configuration folder. A file that cannot be read is reported by
// the repository's operations, with its path (QorErrorDescription.h).
QOR_PLATFORM_API HRESULT QorSysInstantiateSettingRepository(const char* name,
                                                            QorBaseUnknown*& repository);

// Makes the class of `meta` instantiable by its name with `createItself`, which returns a
// new component holding one reference (or null when memory runs out). E_INVALIDARG for a
// null argument, E_ALREADY_EXISTS when the class is registered already, E_OUTOFMEMORY.
QOR_PLATFORM_API HRESULT QorRegisterComponentClass(QorMetaClass* meta,
                                                   QorCreateItselfFunction createItself);
// Creates a component of the class named `className` (found by its meta-class) and asks it
// for `iid`; the component lives on only through the interface handed out. *out is null
// first; E_POINTER (null out), E_INVALIDARG (null name), REGDB_E_CLASSNOTREG, E_OUTOFMEMORY,
// or the result of the component's QueryInterface.
QOR_PLATFORM_API HRESULT QorInstantiateComponent(const char* className, const IID& iid, void** out);
