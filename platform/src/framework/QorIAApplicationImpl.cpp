/*
 * Defines the application object's meta-class, its creation and its tie, and enters it in the
 * dictionary as the implementation of QorIAApplication during static initialisation.
 */
#include "QorIAApplicationImpl.h"

#include "QorFillDictionary.h"

QOR_DEFINE_META_ACCESSORS(QorIAApplicationImpl, DataExtension, QorBaseUnknown::MetaObject(),
                          "KyvAppRoot", "QorPlatform")

QorBaseUnknown* QorIAApplicationImpl::CreateItself() { return new QorIAApplicationImpl(); }

QOR_DEFINE_TIE(QorIAApplication, QorIAApplicationImpl)

namespace {
QorFillDictionary applicationEntry = QOR_TIE_ENTRY(QorIAApplication, QorIAApplicationImpl);
}  // namespace
