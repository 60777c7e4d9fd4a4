#include "QorFolderChildCollection.h"

#include <new>
#include <vector>

#include "QorEnumVariant.h"
#include "QorIAFolderImpl.h"
#include "QorScriptEnvironment.h"
#include "QorSystem.h"

namespace {
// The path of a directory entry: the folder's path and the name, joined with the native
// separator (none added after a path that already ends with it), as the folder joins them.
QorUnicodeString ChildPath(const QorUnicodeString& folderPath, const QorUnicodeString& name) {
  const QorUnicodeString slash = QorScriptEnvironment::GetSlash();
  QorUnicodeString path = folderPath;
  const int tail = folderPath.GetLengthInChar() - slash.GetLengthInChar();
  if (tail < 0 || folderPath.SubString(tail, -1) != slash) path += slash;
  path += name;
  return path;
}

// The paths of the folder's entries of one kind, in listing order, from one listing.
// "." and ".." and entries whose status cannot be read are left out, as when counting.
HRESULT ListChildPaths(QorIAFolderImpl* folder, int kind, std::vector<QorUnicodeString>& paths) {
  QorUnicodeString folderPath;
  HRESULT rc = folder->GetFullPath(folderPath);
  if (rc < 0) return rc;
  QorDirectory directory;
  if (QorOpenDirectory(folderPath.CastToCharPtr(), directory) != 0) return E_FAIL;
  rc = S_OK;
  try {
    for (;;) {
      QorDirectoryEntry entry;
      int atEnd = 0;
      const int read = QorReadDirectory(directory, entry, atEnd);
      if (atEnd) break;
      if (read != 0) {
        rc = E_FAIL;
        break;
      }
      const QorUnicodeString name(entry.d_name);
      if (name == "." || name == "..") continue;
      QorUnicodeString path = ChildPath(folderPath, name);
      QorStat status;
      if (QorFileStat(path, status, 0) < 0) continue;
      const bool isDirectory = (status.st_mode & QOR_S_IFMT) == QOR_S_IFDIR;
      if (isDirectory == (kind == 1)) paths.push_back(std::move(path));
    }
  } catch (const std::bad_alloc&) {
    rc = E_OUTOFMEMORY;
  }
  if (QorCloseDirectory(directory) != 0 && rc >= 0) rc = E_FAIL;
  return rc;
}
}  // namespace

template <int Kind, class ItemInterface>
QorFolderChildCollection<Kind, ItemInterface>::QorFolderChildCollection(QorIAFolderImpl* folder)
    : folder(folder) {
  if (folder) folder->AddRef();
}

template <int Kind, class ItemInterface>
QorFolderChildCollection<Kind, ItemInterface>::~QorFolderChildCollection() {
  if (folder) {
    folder->Release();
    folder = nullptr;
  }
}

template <int Kind, class ItemInterface>
HRESULT QorFolderChildCollection<Kind, ItemInterface>::get_Parent(QorBaseDispatch*& out) {
  out = nullptr;
  if (!folder) return E_FAIL;
  QorIAFolder* parent = nullptr;
  HRESULT rc = folder->QueryInterface(IID_QorIAFolder, reinterpret_cast<void**>(&parent));
  out = parent;
  return rc;
}

template <int Kind, class ItemInterface>
HRESULT QorFolderChildCollection<Kind, ItemInterface>::get_Name(BSTR&) {
  return E_FAIL;
}

template <int Kind, class ItemInterface>
HRESULT QorFolderChildCollection<Kind, ItemInterface>::get_Count(std::int32_t& out) {
  if (!folder) return E_FAIL;
  return folder->CountChildren(Kind, out);
}

template <int Kind, class ItemInterface>
HRESULT QorFolderChildCollection<Kind, ItemInterface>::Item(std::int32_t index,
                                                            ItemInterface*& out) {
  out = nullptr;
  if (!folder) return E_FAIL;
  QorBaseUnknown* item = nullptr;
  HRESULT rc = folder->GetChildAt(index, Kind, item);
  out = static_cast<ItemInterface*>(item);
  return rc;
}

// One listing gathers the paths; each is then resolved through the top folder, as a
// positional lookup resolves it, so the items are the cached objects of their paths.
// Listing once per item instead would cost n + 1 listings and n(n+1)/2 status reads.
template <int Kind, class ItemInterface>
HRESULT QorFolderChildCollection<Kind, ItemInterface>::get__NewEnum(QorBaseUnknown*& out) {
  out = nullptr;
  if (!folder) return E_FAIL;
  std::vector<QorBaseUnknown*> items;
  HRESULT rc = S_OK;
  try {
    std::vector<QorUnicodeString> paths;
    rc = ListChildPaths(folder, Kind, paths);
    if (rc < 0) return rc;
    QorIAFolderImpl* top = folder->GetRootFolder();
    if (!top) return E_FAIL;
    items.reserve(paths.size());
    for (const QorUnicodeString& path : paths) {
      ItemInterface* item = nullptr;
      HRESULT found;
      if constexpr (Kind == 0)
        found = top->GetFileObject(path, item);
      else
        found = top->GetFolderObject(path, item);
      if (found < 0 || !item) {
        if (item) item->Release();
        rc = E_FAIL;
        break;
      }
      items.push_back(item);
    }
  } catch (const std::bad_alloc&) {
    rc = E_OUTOFMEMORY;
  }
  if (rc >= 0) {
    IEnumVARIANT* enumerator = nullptr;
    rc = QorCreateIEnumVARIANT(items.data(), static_cast<int>(items.size()),
                               ItemInterface::ClassId(), &enumerator);
    out = enumerator;
  }
  // The enumerator holds references of its own.
  for (QorBaseUnknown* item : items) item->Release();
  return rc;
}

template class QorFolderChildCollection<0, QorIAFile>;
template class QorFolderChildCollection<1, QorIAFolder>;
