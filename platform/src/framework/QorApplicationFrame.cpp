#include "QorApplicationFrame.h"

#include "QorMetaClass.h"

QorApplicationFrame::QorApplicationFrame() = default;
QorApplicationFrame::~QorApplicationFrame() = default;

QorMetaClass* QorApplicationFrame::MetaObject() {
  static QorMetaClass* meta = nullptr;
  if (!meta)
    meta = fct_RetrieveMetaObject("QorApplicationFrame", Component, QorBaseUnknown::MetaObject(),
                                  "QorNull", "QorPlatform", sizeof(QorApplicationFrame));
  return meta;
}

QorMetaClass* QorApplicationFrame::GetMetaObject() const { return MetaObject(); }
