// The module's tie classes: one per pair of interface and implementation class.
#pragma once

#include "QorTie.h"
#include "ZandrelExport.h"

// Tie classes are declared here as their implementation classes land, in the order of the
// registration table.
#include "KyvAppRootImpl.h"
#include "QorIARootApp.h"
#include "QorIASettingControllers.h"
#include "QorIASettingControllersImpl.h"
#include "QorIASystemConfiguration.h"
#include "QorIASystemConfigurationImpl.h"
#include "TIEQorIGenTracKyvAppRootImpl.h"

QOR_DECLARE_TIE(ZANDREL_API, 2, QorIASettingControllers, QorIASettingControllersImpl,
                QOR_TIE_HOOKED_OPERATION)
QOR_DECLARE_TIE(ZANDREL_API, 3, QorIASystemConfiguration, QorIASystemConfigurationImpl,
                QOR_TIE_PLAIN_OPERATION)
QOR_DECLARE_TIE(ZANDREL_API, 1, QorIARootApp, KyvAppRootImpl, QOR_TIE_HOOKED_OPERATION)
