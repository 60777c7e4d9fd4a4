/*
 * Answers count, item and enumeration requests by forwarding them to the folder object, which does
 * the listing. Each request takes one of two routes: the folder's direct children of this kind,
 * or, once SetSearch has run, a walk with the stored pattern. The search calls share one counter
 * of skipped folders, which get_SkippedFolders reads back without walking. Without a folder,
 * requests that need one fail with E_FAIL.
 */
#include "QorFolderChildCollection.h"

#include <new>

#include "QorEnumVariant.h"
#include "QorErrorDescription.h"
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
  if (!folder) return QorFail(E_FAIL, "the collection belongs to no folder");
  QorIAFolder* parent = nullptr;
  // On success the caller owns the reference that QueryInterface adds.
  HRESULT rc = folder->QueryInterface(IID_QorIAFolder, reinterpret_cast<void**>(&parent));
  out = parent;
  return rc;
}

template <QorItemKind Kind, class ItemInterface>
HRESULT QorFolderChildCollection<Kind, ItemInterface>::get_Name(BSTR&) {
  return QorFail(E_FAIL, "a collection has no name");
}

template <QorItemKind Kind, class ItemInterface>
void QorFolderChildCollection<Kind, ItemInterface>::SetSearch(const QorUnicodeString& pattern,
                                                              bool recursive) {
  // Only stores the criteria; no walk happens until a count, item or enumeration is asked for.
  pattern_ = pattern;
  recursive_ = recursive;
  search_ = true;
}

template <QorItemKind Kind, class ItemInterface>
HRESULT QorFolderChildCollection<Kind, ItemInterface>::get_SkippedFolders(std::int32_t& out) {
  out = skipped_;
  return S_OK;
}

template <QorItemKind Kind, class ItemInterface>
HRESULT QorFolderChildCollection<Kind, ItemInterface>::get_Count(std::int32_t& out) {
  if (!folder) return QorFail(E_FAIL, "the collection belongs to no folder");
  if (search_) {
    QorBaseUnknown* none = nullptr;
    // Position 0 asks for no item, just the total in `out`.
    return folder->SearchFiles(pattern_, recursive_, 0, out, skipped_, none);
  }
  return folder->CountChildren(Kind, out);
}

template <QorItemKind Kind, class ItemInterface>
HRESULT QorFolderChildCollection<Kind, ItemInterface>::Item(std::int32_t index,
                                                            ItemInterface*& out) {
  out = nullptr;
  if (!folder) return QorFail(E_FAIL, "the collection belongs to no folder");
  QorBaseUnknown* item = nullptr;
  std::int32_t seen = 0;
  // A search refuses positions below 1 here, because 0 means "count only" to SearchFiles: Item(0)
  // fails without a walk, Item(1) goes through. Without a search, the index goes to GetChildAt
  // unchecked.
  HRESULT rc =
      search_ ? index < 1 ? QorFail(E_FAIL, "positions count from 1")
                          : folder->SearchFiles(pattern_, recursive_, index, seen, skipped_, item)
              : folder->GetChildAt(index, Kind, item);
  // An unchecked cast: it relies on Kind and ItemInterface being paired correctly in the
  // instantiations below.
  out = static_cast<ItemInterface*>(item);
  return rc;
}

// The enumerator lists the folder as it goes: one listing for all the items, which are the
// cached objects of their paths, and nothing kept of those the caller let go.
template <QorItemKind Kind, class ItemInterface>
HRESULT QorFolderChildCollection<Kind, ItemInterface>::get__NewEnum(QorBaseUnknown*& out) {
  out = nullptr;
  if (!folder) return QorFail(E_FAIL, "the collection belongs to no folder");
  IEnumVARIANT* enumerator = nullptr;
  // The address of `skipped_` points into this collection, so it is valid only as long as the
  // collection lives.
  const HRESULT rc =
      search_ ? folder->NewSearchEnumerator(pattern_, recursive_, this, &skipped_, enumerator)
              : folder->NewChildEnumerator(Kind, enumerator);
  out = enumerator;
  return rc;
}

// The member bodies are visible only in this source file, so another pairing needs its own
// instantiation here.
template class QorFolderChildCollection<QorItemKind::File, QorIAFile>;
template class QorFolderChildCollection<QorItemKind::Folder, QorIAFolder>;
