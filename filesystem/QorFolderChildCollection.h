// The collection of one kind of child of a folder: its files or its sub-folders. The files and
// folders collections differ only in that kind and in the interface of their items, so both are
// this template; each adds only its class members.
//
// A collection holds nothing but its folder: every count, item and enumeration lists the
// folder's directory on disk again.
#pragma once

#include <cstdint>

#include "QorBaseCollection.h"
#include "QorIAFile.h"
#include "QorIAFolder.h"
#include "QorItemKind.h"
#include "QorUnicodeString.h"

class QorBaseDispatch;
class QorIAFolderImpl;

template <QorItemKind Kind, class ItemInterface>
class QorFolderChildCollection : public QorBaseCollection {
 public:
  // Takes a reference on the folder (when there is one) for the collection's whole life.
  explicit QorFolderChildCollection(QorIAFolderImpl* folder);
  ~QorFolderChildCollection() override;
  QorFolderChildCollection(const QorFolderChildCollection&) = delete;
  QorFolderChildCollection& operator=(const QorFolderChildCollection&) = delete;

  // The folder's QorIAFolder interface.
  HRESULT get_Parent(QorBaseDispatch*& out) override;
  // A collection has no name: E_FAIL, output untouched.
  HRESULT get_Name(BSTR& out);
  HRESULT get_Count(std::int32_t& out);
  // An enumerator over all the items, which lists the folder as it hands them out.
  HRESULT get__NewEnum(QorBaseUnknown*& out);
  // The item at a 1-based position in listing order.
  HRESULT Item(std::int32_t index, ItemInterface*& out);
  // Folders that the last walk of a search passed by, unreadable (always 0 for a folder's
  // own children).
  HRESULT get_SkippedFolders(std::int32_t& out);

  // Makes the collection the files below its folder whose names match `pattern` (in the
  // whole tree when `recursive`), walked anew by every count, item and enumeration.
  void SetSearch(const QorUnicodeString& pattern, bool recursive);

 protected:
  QorIAFolderImpl* folder = nullptr;
  bool search_ = false;
  bool recursive_ = false;
  QorUnicodeString pattern_;
  std::int32_t skipped_ = 0;
};

extern template class QorFolderChildCollection<QorItemKind::File, QorIAFile>;
extern template class QorFolderChildCollection<QorItemKind::Folder, QorIAFolder>;
