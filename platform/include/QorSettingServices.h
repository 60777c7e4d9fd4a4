// Setting repositories and component classes, made by name. Platform code (or a test)
// registers what exists; scripts then ask for it by name, through the setting controllers.
#pragma once

#include "QorResult.h"
#include "QorTieRuntime.h"
#include "QorTypes.h"

class QorBaseUnknown;
class QorMetaClass;

// No setting repository of that name is registered (ERROR_NOT_FOUND).
inline constexpr HRESULT E_SETTING_REPOSITORY_NOT_FOUND = QorResultFromWin32(1168);  // 0x80070490
// No component class of that name is registered.
inline constexpr HRESULT REGDB_E_CLASSNOTREG = QorMakeResult(0x80040154u);

// Gives the repository with one reference for the caller, or a failure code, which the
// request passes on unchanged.
using QorSettingRepositoryFactory = HRESULT (*)(QorBaseUnknown*& repository);

// Registers the repository `name` (copied). E_INVALIDARG for a null or empty name or a null
// factory, E_ALREADY_EXISTS when the name is taken, E_OUTOFMEMORY.
QOR_PLATFORM_API HRESULT QorRegisterSettingRepository(const char* name,
                                                      QorSettingRepositoryFactory factory);
// The repository `name` with one reference for the caller. `repository` is null first and
// stays null on failure: E_INVALIDARG (null name), E_SETTING_REPOSITORY_NOT_FOUND, the
// factory's own code, or E_FAIL when a factory reports success without a repository.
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
