/*
 * Hands the folder to the base template, which supplies the collection's behaviour.
 */
#include "QorIAFoldersImpl.h"

ZANDREL_DEFINE_CLASS_MEMBERS(QorIAFoldersImpl, QorBaseUnknown::MetaObject())

QorIAFoldersImpl::QorIAFoldersImpl(QorIAFolderImpl* folder) : QorFolderChildCollection(folder) {}
