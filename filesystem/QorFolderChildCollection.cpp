/*
 * Presents the children of one kind in a folder as a collection that stores no items itself.
 * Counting, indexing and enumerating are each passed to the folder with `Kind` as the filter. The
 * collection holds a counted reference to the folder from construction to destruction, so it can
 * outlive the caller's own reference. A collection made with a null folder answers these calls
 * with E_FAIL.
 */
#include "QorFolderChildCollection.h"

#include <new>

#include "QorEnumVariant.h"
#include "QorIAFolderImpl.h"

template <QorItemKind Kind, class ItemInterface>
QorFolderChildCollection<Kind, ItemInterface>::QorFolderChildCollection(QorIAFolderImpl* folder)
    : folder(folder) {
  if (folder) folder->AddRef();
}

template <QorItemKind Kind, class ItemInterface>
QorFolderChildCollection<Kind, ItemInterface>::~QorFolderChildCollection() {
  if (folder) {
    folder->Release();
    folder = nullptr;
  }
}

template <QorItemKind Kind, class ItemInterface>
HRESULT QorFolderChildCollection<Kind, ItemInterface>::get_Parent(QorBaseDispatch*& out) {
  out = nullptr;
  if (!folder) return E_FAIL;
  // The query writes through a `void**`, so the local has exactly the requested interface type;
  // the assignment to `out` then converts it to the base. The caller owns the reference.
  QorIAFolder* parent = nullptr;
  HRESULT rc = folder->QueryInterface(IID_QorIAFolder, reinterpret_cast<void**>(&parent));
  out = parent;
  return rc;
}

// The collection has no name: the call fails and leaves the argument untouched.
template <QorItemKind Kind, class ItemInterface>
HRESULT QorFolderChildCollection<Kind, ItemInterface>::get_Name(BSTR&) {
  return E_FAIL;
}

template <QorItemKind Kind, class ItemInterface>
HRESULT QorFolderChildCollection<Kind, ItemInterface>::get_Count(std::int32_t& out) {
  if (!folder) return E_FAIL;
  return folder->CountChildren(Kind, out);
}

template <QorItemKind Kind, class ItemInterface>
HRESULT QorFolderChildCollection<Kind, ItemInterface>::Item(std::int32_t index,
                                                            ItemInterface*& out) {
  out = nullptr;
  if (!folder) return E_FAIL;
  QorBaseUnknown* item = nullptr;
  HRESULT rc = folder->GetChildAt(index, Kind, item);
  // An unchecked downcast: it holds only while GetChildAt returns objects of the interface paired
  // with `Kind`.
  out = static_cast<ItemInterface*>(item);
  return rc;
}

// One listing gathers the items, the cached objects of their paths; listing once per item
// instead would cost n + 1 listings and n(n+1)/2 status reads.
template <QorItemKind Kind, class ItemInterface>
HRESULT QorFolderChildCollection<Kind, ItemInterface>::get__NewEnum(QorBaseUnknown*& out) {
  out = nullptr;
  if (!folder) return E_FAIL;
  QorGrowingArray<QorBaseUnknown*> items;
  HRESULT rc = folder->ListChildObjects(Kind, items);
  if (rc >= 0) {
    // The items are already of the item interface: the enumerator takes their references.
    IEnumVARIANT* enumerator = nullptr;
    // Adopted pointers must leave `items`, because the loop below releases whatever is still
    // there, after success and failure alike.
    rc = QorAdoptIEnumVARIANT(items, &enumerator);
    out = enumerator;
  }
  // What the enumerator did not take.
  for (QorBaseUnknown* item : items) item->Release();
  return rc;
}

// The member bodies are visible only in this source, so another kind needs its own instantiation
// here, paired with its matching interface.
template class QorFolderChildCollection<QorItemKind::File, QorIAFile>;
template class QorFolderChildCollection<QorItemKind::Folder, QorIAFolder>;
