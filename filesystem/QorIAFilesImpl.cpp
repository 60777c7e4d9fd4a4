/*
 * Hands the folder to the shared collection template.
 */
#include "QorIAFilesImpl.h"

// Names QorBaseUnknown's meta object, not the direct template base's.
ZANDREL_DEFINE_CLASS_MEMBERS(QorIAFilesImpl, QorBaseUnknown::MetaObject())

QorIAFilesImpl::QorIAFilesImpl(QorIAFolderImpl* folder) : QorFolderChildCollection(folder) {}
