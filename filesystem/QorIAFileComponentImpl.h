// The common base of file and folder objects: the item's own name, a weak reference to the
// folder that contains it, and the deleted mark. Its path is computed from the names up the
// tree; nothing here stores a path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "QorAutoRelease.h"
#include "QorBaseObject.h"
#include "QorErrorDescription.h"
#include "QorIAFolder.h"
#include "QorItemKind.h"
#include "QorItemName.h"
#include "QorOutOfMemoryGuard.h"
#include "QorSystemPaths.h"
#include "QorUnicodeString.h"
#include "ZandrelClassMembers.h"

class QorSysWeakRef;
class QorIAFolderImpl;
class QorIAFileSystemImpl;

class QorIAFileComponentImpl : public QorBaseObject {
  ZANDREL_DECLARE_CLASS_MEMBERS(QorIAFileComponentImpl)

 public:
  // `parent` is the containing folder object (null for the top folder and lookup keys).
  // Throws std::bad_alloc when the name's memory cannot be had.
  QorIAFileComponentImpl(QorBaseUnknown* parent, std::u16string_view name);
  ~QorIAFileComponentImpl() override;
  QorIAFileComponentImpl(const QorIAFileComponentImpl&) = delete;
  QorIAFileComponentImpl& operator=(const QorIAFileComponentImpl&) = delete;

  // A cached object whose only reference is its folder's cache's is unheld: nothing can tell
  // it from the object that the next lookup of its path would make, so it may leave the
  // cache. These two notice when an object becomes unheld and when it is held again.
  ULONG AddRef() override;
  ULONG Release() override;

  HRESULT get_Parent(QorBaseDispatch*& out) override;
  HRESULT get_Name(BSTR& out) override;
  // Renames the item on disk, in place.
  HRESULT put_Name(const BSTR& name) override;
  virtual HRESULT get_Path(BSTR& out);
  // Null with S_OK at the top of the tree (an item directly below the top folder).
  virtual HRESULT get_ParentFolder(QorIAFolder*& out);
  // Moves the item into `destination` under the same name.
  virtual HRESULT Move(QorIAFolder* destination);

  // The item's times on disk: seconds since 1970-01-01 UTC, the nanoseconds as the fraction.
  // Each call reads the disk once; nothing is remembered. A file system that records no
  // creation time gives E_NOT_SUPPORTED.
  HRESULT get_DateLastModified(double& out);
  // Sets the modification time, as touch does; the access time stays.
  HRESULT put_DateLastModified(double seconds);
  HRESULT get_DateLastAccessed(double& out);
  HRESULT get_DateCreated(double& out);
  static constexpr std::int32_t kReadOnly = 1;
  static constexpr std::int32_t kHidden = 2;
  static constexpr std::int32_t kDirectory = 16;
  static constexpr std::int32_t kAlias = 1024;
  // ReadOnly 1 (no write bit), Hidden 2 (the name begins with "."), Directory 16, Alias 1024
  // (a symbolic link), read without following a link.
  HRESULT get_Attributes(std::int32_t& out);
  // Changes ReadOnly alone (every write bit off, or the owner's back on); the other bits
  // are what the item is and are ignored.
  HRESULT put_Attributes(std::int32_t attributes);

  HRESULT GetName(QorUnicodeString& out) const;
  // The name itself, for the caches' keys, which read it without a copy.
  std::u16string_view Name() const { return name.View(); }
  // The item's own full path. E_FAIL, with `out` untouched, for the top folder (which stands
  // for no directory), for a deleted item and when a folder up the chain is gone or deleted;
  // E_OUTOFMEMORY when a step runs out of memory.
  HRESULT GetFullPath(QorUnicodeString& out) const;
  // The containing folder with a new reference, or null (no parent, or gone).
  QorBaseUnknown* GetParentComponent() const;
  // False for the top of a tree, which stands for no folder.
  bool HasParent() const { return parent != nullptr; }
  bool IsDeleted() const { return deleted; }
  // The failure of an operation on an item deleted through the object model.
  static HRESULT DeletedFailure() { return QorFail(E_FAIL, "it was deleted"); }
  // Sets the deleted mark and nothing else: for an item that left the tree without being
  // re-filed, whose cache has already let go of it. A file's mark changes no path that a
  // folder remembers; a folder's mark (its override) changes them.
  virtual void SetDeletedMark() {
    deleted = true;
    ++deletedMarks;
    LeaveUnheldList();
  }
  // False when memory ran out while the object was made (its link to the parent, or a
  // folder's caches): such an object must not enter the tree, where it would stay broken.
  bool IsWhole() const { return whole; }

  // Moves this item on disk to `newPath` with QorMoveItem (never replacing; across file
  // systems by copy and delete) and files it under `to` with the name `newName` (the last
  // component of `newPath`), so that it keeps its identity. All or nothing, as put_Name and
  // Move; the code and reason of the move are kept.
  HRESULT MoveByPath(QorIAFolderImpl* to, const QorUnicodeString& newPath,
                     const QorUnicodeString& newName);

  // Runs `work` on the root with this item's own path, for the objects' copies and deletes;
  // E_FAIL for a deleted item.
  HRESULT OnRootWithOwnPath(
      const std::function<HRESULT(QorIAFileSystemImpl& root, const BSTR& path)>& work);

  // The path of the entry `entryName` of the folder at `folderPath`, joined with the native
  // separator (none added after a folder path that already ends with it).
  static QorUnicodeString JoinChildPath(const QorUnicodeString& folderPath,
                                        const QorUnicodeString& entryName);

  // At most this many unheld objects stay cached (kDefaultUnheldBound unless set, at least
  // 1); beyond it the least recently used leaves its cache, and a folder that is left with
  // nothing cached and unheld becomes unheld in turn. Held objects, and the folders above
  // them, always stay.
  static constexpr std::size_t kDefaultUnheldBound = 16384;
  static std::size_t UnheldBound();
  static void SetUnheldBound(std::size_t bound);
  // The unheld objects cached now.
  static std::size_t UnheldCount();
  // Set by the folder whose cache takes this object's reference, cleared when it gives it
  // back.
  void SetCached(bool cached);
  // Puts this object on the list of unheld ones when it is: cached, not deleted, held by its
  // cache alone and, for a folder, with nothing cached below it. It joins as the newest, or
  // (`oldest`: a folder whose last child just left, as old as that child was) as the oldest.
  void NoteIfUnheld(bool oldest = false);
  void LeaveUnheldList();
  // Lets the oldest unheld objects go until no more than the bound are left; nothing while
  // a QorUnheldTrimPause lives.
  static void TrimUnheld();

  // File components alive since the trace was switched on.
  static std::int32_t liveCount;
  // Counts every change that may change a path: a name, a parent, a deleted mark, a folder
  // gone. A path remembered at one count holds while the count stays.
  static std::uint64_t pathsVersion;
  static void PathsChanged() { ++pathsVersion; }
  // Counts the deleted marks set: an object found at one count is not deleted while the
  // count stays.
  static std::uint64_t deletedMarks;
  // True when QORIA_FILE_SYSTEM_DEBUG traces every construction (read at the first one).
  static bool TracesConstruction();

  // True for a folder: which of its folder's caches holds it, without a cast across types.
  virtual bool IsFolder() const { return false; }

 protected:
  // Always a folder object's: only folders make children.
  QorSysWeakRef* parent = nullptr;
  QorItemName name;
  bool deleted = false;
  bool whole = true;
  bool cached_ = false;
  bool unheld_ = false;
  // The links of the list of unheld objects, oldest first.
  QorIAFileComponentImpl* unheldOlder_ = nullptr;
  QorIAFileComponentImpl* unheldNewer_ = nullptr;

  // True for a folder with children in its caches.
  virtual bool HasCachedChildren() const { return false; }

  // The end of MarkDeleted for a file or a folder (`kind`): takes this item out of its
  // folder's cache of that kind and gives back the reference the cache held, which may be
  // the last. S_OK when the folder has that cache, whether the item was in it or not;
  // E_FAIL without a parent or cache.
  HRESULT LeaveParentCache(QorItemKind kind);
  // Where a status call finds this item: the containing folder's path and its narrow form
  // (both the folder's own, valid until an object is released or a path changes), the name
  // being this item's. Fails as GetFullPath does.
  HRESULT StatusPlace(const QorUnicodeString*& directory, std::string_view& directoryNarrow) const;
  // Runs `work(directory, directoryNarrow, name)` on that place: E_FAIL once the item is
  // deleted, E_OUTOFMEMORY when memory runs out on the way.
  template <class Work>
  HRESULT AtStatusPlace(Work&& work) const {
    if (deleted) return DeletedFailure();
    return QorCatchOutOfMemory([&] {
      const QorUnicodeString* directory = nullptr;
      std::string_view directoryNarrow;
      HRESULT rc = StatusPlace(directory, directoryNarrow);
      return rc < 0 ? rc : work(*directory, directoryNarrow, name.View());
    });
  }
  // An operation's work on the item's full path: E_FAIL once the item is deleted, the path's
  // failure, or E_OUTOFMEMORY when memory runs out on the way.
  template <class Work>
  HRESULT OnFullPath(Work&& work) const {
    if (deleted) return DeletedFailure();
    return QorCatchOutOfMemory([&] {
      QorUnicodeString path;
      HRESULT rc = GetFullPath(path);
      return rc < 0 ? rc : work(path);
    });
  }
  // The facts `facts` (QOR_STATUS_...) of the item, read at the call.
  HRESULT ReadStatus(unsigned facts, int flags, QorItemStatus& status) const;
  // The time `which` of the item (QOR_STATUS_MODIFIED, ...) as seconds.
  HRESULT ReadTime(unsigned which, double& out) const;
  // Appends the full path of this item to `path`, which is empty.
  HRESULT AppendFullPath(QorUnicodeString& path) const;
  // Where the full path begins: the parent folder's own path (`above`, of `folder`; both valid
  // until an object is released or a path changes), or null for an item directly below the
  // top folder, whose path is its name alone. Fails as GetFullPath does.
  HRESULT PathAbove(const QorIAFolderImpl*& folder, const QorUnicodeString*& above) const;

 private:
  // Moves on disk from `oldPath` to `newPath` and files this object under `to` (with
  // `newName` when not null, re-targeting the parent when `to` is not `from`), all or
  // nothing: every step that can fail is done before the disk changes. The disk changes by
  // `move` (its code kept), or by a plain rename whose failure is E_FAIL.
  HRESULT Relocate(QorIAFolderImpl* from, QorIAFolderImpl* to, const QorUnicodeString& oldPath,
                   const QorUnicodeString& newPath, QorItemName* newName,
                   HRESULT (*move)(const char* from, const char* to) = nullptr);
  // Takes this object out of `from`'s cache of its kind.
  void Unfile(QorIAFolderImpl* from, bool isFile);
};

// While one lives, no unheld object leaves its cache: code that keeps tree objects by plain
// pointer across calls that may release something holds one. The last one to go lets the
// objects beyond the bound go.
class QorUnheldTrimPause {
 public:
  QorUnheldTrimPause();
  ~QorUnheldTrimPause();
  QorUnheldTrimPause(const QorUnheldTrimPause&) = delete;
  QorUnheldTrimPause& operator=(const QorUnheldTrimPause&) = delete;
};

// The file component behind an interface or component pointer, or null.
QorIAFileComponentImpl* QorFileComponentOf(QorBaseUnknown* object);
