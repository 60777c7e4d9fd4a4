// Base of the dispatch-capable ties (automation interfaces).
#pragma once

#include "QorBaseUnknown.h"

QOR_PLATFORM_API extern const IID IID_QorBaseDispatch;

class QOR_PLATFORM_API QorBaseDispatch : public QorBaseUnknown {
 public:
  // Both answer from the meta-class: for a tie, its interface and the interface's bases.
  const char* IsA() const override;
  int IsAKindOf(const char* className) const override;
  static QorMetaClass* meta_object;
  static QorMetaClass* MetaObject();
};
