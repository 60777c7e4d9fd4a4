/*
 * Holds the global application root pointer, which a root being destroyed clears only if it still
 * points to it.
 */
#include "KyvAppRoot.h"

#include "QorMetaClass.h"

KyvAppRoot* _KyvAppRoot = nullptr;

KyvAppRoot::KyvAppRoot() = default;
KyvAppRoot::~KyvAppRoot() {
  if (_KyvAppRoot == this) _KyvAppRoot = nullptr;
}

QOR_DEFINE_META_ACCESSORS(KyvAppRoot, Component, QorBaseUnknown::MetaObject(), "QorNull",
                          "QorPlatform")
