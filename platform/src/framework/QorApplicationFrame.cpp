/*
 * Gives the frame component its out-of-line constructor and destructor, and a metaclass based on
 * QorBaseUnknown's.
 */
#include "QorApplicationFrame.h"

#include "QorMetaClass.h"

QorApplicationFrame::QorApplicationFrame() = default;
QorApplicationFrame::~QorApplicationFrame() = default;

QOR_DEFINE_META_ACCESSORS(QorApplicationFrame, Component, QorBaseUnknown::MetaObject(), "QorNull",
                          "QorPlatform")
