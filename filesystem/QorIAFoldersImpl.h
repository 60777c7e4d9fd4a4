// The automation collection of the sub-folders of one folder.
#pragma once

#include "QorFolderChildCollection.h"
#include "ZandrelClassMembers.h"

class QorIAFoldersImpl : public QorFolderChildCollection<QorItemKind::Folder, QorIAFolder> {
  ZANDREL_DECLARE_CLASS_MEMBERS(QorIAFoldersImpl)

 public:
  explicit QorIAFoldersImpl(QorIAFolderImpl* folder);
};
