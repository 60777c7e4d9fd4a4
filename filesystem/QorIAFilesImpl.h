// The automation collection of the files of one folder.
#pragma once

#include "QorFolderChildCollection.h"
#include "ZandrelClassMembers.h"

class QorIAFilesImpl : public QorFolderChildCollection<QorItemKind::File, QorIAFile> {
  ZANDREL_DECLARE_CLASS_MEMBERS(QorIAFilesImpl)

 public:
  explicit QorIAFilesImpl(QorIAFolderImpl* folder);
};
