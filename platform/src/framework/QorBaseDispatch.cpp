#include "QorBaseDispatch.h"

#include "QorMetaClass.h"

// {00020400-0000-0000-C000-000000000046}, the conventional dispatch identifier.
const IID IID_QorBaseDispatch = {0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

const char* QorBaseDispatch::IsA() const {
  QorMetaClass* meta = GetMetaObject();
  return meta ? meta->GetClassName() : "QorBaseDispatch";
}

int QorBaseDispatch::IsAKindOf(const char* className) const {
  QorMetaClass* meta = GetMetaObject();
  // The object's own metaclass is asked first. QorBaseDispatch's chain is the fallback, so its
  // names still match when GetMetaObject returns null or a class that does not derive from it.
  if (meta && meta->IsAKindOf(className)) return 1;
  return MetaObject()->IsAKindOf(className);
}

QOR_DEFINE_META_OBJECT(QorBaseDispatch, Implementation, QorBaseUnknown::MetaObject(), "QorNull",
                       "QorPlatform")
