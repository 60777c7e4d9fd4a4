// A folder object, and the node of the tree of cached objects through which one path always
// yields one object: every folder keeps the file and sub-folder objects it handed out in two
// caches keyed by name, each element owning one reference.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "QorIAFile.h"
#include "QorIAFileComponentImpl.h"
#include "QorIAFiles.h"
#include "QorIAFolder.h"
#include "QorIAFolders.h"
#include "QorItemKind.h"
#include "QorSysSimpleHashTable.h"

class IEnumVARIANT;
class QorIAFileImpl;

class QorIAFolderImpl : public QorIAFileComponentImpl {
  ZANDREL_DECLARE_CLASS_MEMBERS(QorIAFolderImpl)
  friend class QorFolderChildListing;
  friend class QorFolderFileSearch;

 public:
  // Both throw std::bad_alloc when the name's memory cannot be had.
  QorIAFolderImpl(QorBaseUnknown* parent, std::u16string_view name);
  QorIAFolderImpl(QorBaseUnknown* parent, const QorUnicodeString& name)
      : QorIAFolderImpl(parent, std::u16string_view(name.Wide())) {}
  // Releases every cached child, files first.
  ~QorIAFolderImpl() override;

  virtual HRESULT get_Files(QorIAFiles*& out);
  virtual HRESULT get_SubFolders(QorIAFolders*& out);
  // The sum of the sizes of every regular file below the folder, walked on disk at the call;
  // links are not followed and devices, FIFOs and sockets not counted.
  HRESULT get_Size(std::int64_t& out);
  // True for the folder at the top of the file system ("/").
  HRESULT get_IsRootFolder(VARIANT_BOOL& out);
  // The root's CopyFolder and DeleteFolder on this folder's path. A folder copy never
  // replaces or merges into an existing destination, whatever `overwrite` says.
  HRESULT Copy(const BSTR& destination, VARIANT_BOOL overwrite);
  HRESULT Delete();

  // Find-or-create of the objects of a path below this folder; the interface handed out
  // carries a new reference. Paths are absolute, without "." or ".." components (anything
  // else: E_INVALIDARG).
  HRESULT GetFileObject(const QorUnicodeString& path, QorIAFile*& out);
  HRESULT GetFolderObject(const QorUnicodeString& path, QorIAFolder*& out);
  // The cached object of the path (created, with the folders above it, when `create` is
  // set), or null; no reference is added. S_OK, E_INVALIDARG (see above) or E_OUTOFMEMORY.
  // An unheld object may leave the tree at any release: a caller keeps a QorUnheldTrimPause
  // from before the call until it has taken its reference.
  HRESULT LocateFile(const QorUnicodeString& path, bool create, QorIAFileImpl*& out);
  HRESULT LocateFolder(const QorUnicodeString& path, bool create, QorIAFolderImpl*& out);
  // The mark, and every path remembered below it is dropped: a deleted folder has none.
  void SetDeletedMark() override {
    QorIAFileComponentImpl::SetDeletedMark();
    PathsChanged();
  }
  // Marks this folder and its cached subtree deleted (depth-first, files first) and takes
  // them out of the caches. The directory is already gone; the disk is not touched.
  HRESULT MarkDeleted();
  // After a tree delete that stopped part-way: marks deleted the cached objects of this
  // subtree (this folder included) whose files are gone. Touches nothing on disk.
  void MarkGoneParts();
  // The number of entries of `kind` in the folder's directory.
  HRESULT CountChildren(QorItemKind kind, std::int32_t& count);
  // The `index`-th entry (from 1, in listing order) of `kind`, as the QorIAFile or
  // QorIAFolder interface of its cached object, with a new reference.
  HRESULT GetChildAt(std::int32_t index, QorItemKind kind, QorBaseUnknown*& out);
  // The top folder of the tree, without a new reference; null when a parent is gone.
  QorIAFolderImpl* GetRootFolder();
  // An enumerator of the objects of the entries of `kind` in listing order, each as its
  // QorIAFile or QorIAFolder interface (the ones `GetChildAt` gives), which lists the
  // directory as it goes; fails as CountChildren does when the directory cannot be listed.
  HRESULT NewChildEnumerator(QorItemKind kind, IEnumVARIANT*& out);
  // The files below this folder (in the whole tree when `recursive`) whose names match the
  // shell pattern `pattern`: an enumerator of their objects that walks the tree as it goes,
  // holding `keep` (when not null) and writing the count of folders it passed by, unreadable,
  // to `skipped` (when not null); fails when this folder cannot be listed.
  HRESULT NewSearchEnumerator(const QorUnicodeString& pattern, bool recursive, QorBaseUnknown* keep,
                              std::int32_t* skipped, IEnumVARIANT*& out);
  // One walk of the same files: `count` of them up to the `index`-th (from 1), whose object
  // `out` becomes (with a new reference); with an index below 1, all of them. E_FAIL when
  // the index names no file; `skipped` as above.
  HRESULT SearchFiles(const QorUnicodeString& pattern, bool recursive, std::int32_t index,
                      std::int32_t& count, std::int32_t& skipped, QorBaseUnknown*& out);
  // The files collection of such a search (FindFiles of the interface).
  HRESULT FindFiles(const BSTR& pattern, VARIANT_BOOL recursive, QorIAFiles*& out);

  // The cache's reference travels with the element; the child's count does not change.
  // Insertion, made after a rename on disk, first marks deleted whatever is still cached
  // under the child's name in either cache (a rename never replaces, so that object stood
  // for a file the disk no longer has); E_OUTOFMEMORY unless ReserveCachedChild made room.
  // Removal takes out the child itself only: S_FALSE when it was not in the cache, E_FAIL
  // when the folder has no such cache.
  static HRESULT InsertCachedFile(QorBaseUnknown* folder, QorBaseUnknown* child);
  static HRESULT InsertCachedFolder(QorBaseUnknown* folder, QorBaseUnknown* child);
  // Room for one more child in the folder's file cache (`file`) or sub-folder cache, so
  // that the insertion after a rename needs no memory. E_FAIL without such a cache.
  static HRESULT ReserveCachedChild(QorBaseUnknown* folder, bool file);
  static HRESULT RemoveCachedFile(QorBaseUnknown* folder, QorBaseUnknown* child);
  static HRESULT RemoveCachedFolder(QorBaseUnknown* folder, QorBaseUnknown* child);
  // Marks a child that no cache can hold any longer deleted, with its cached subtree, and
  // drops the cache reference it carried.
  static void GiveUp(QorIAFileComponentImpl* child);
  // Takes the unheld `child` out of `folder`'s cache and lets it go.
  static void LetGoOfUnheld(QorIAFolderImpl* folder, QorIAFileComponentImpl* child);
  // Cache callbacks: both key on the child's name.
  static std::uint32_t HashChildName(void* element);
  static int CompareChildNames(void* a, void* b);

  // This folder's full path, as GetFullPath gives it, remembered from one listing or lookup
  // to the next (the children's paths begin with it) while no path changes; `out` points
  // at it. Fails as GetFullPath does; may throw std::bad_alloc.
  HRESULT OwnPath(const QorUnicodeString*& out) const;
  // A folder keeps a path no longer than this many UTF-16 units (few paths are longer): were
  // every folder of a chain thousands of levels deep to keep its own, they would take memory
  // of the square of the depth. The long path asked last is kept, in one place for all, so
  // that a walk down or up a chain makes each level's from the one next to it.
  static constexpr int kDefaultLongestKeptPath = 1024;
  static void SetLongestKeptPath(int units);
  // The narrow form of that path as QorNarrowFolderPath gives it (empty when it has none the
  // status calls can take), remembered beside it; valid while `out` of OwnPath is. Call
  // after OwnPath succeeded. E_OUTOFMEMORY when memory runs out.
  HRESULT OwnNarrowPath(std::string_view& out) const;
  // OwnPath for a folder whose path is too long to keep: made from the names up to the
  // nearest folder that keeps its own, in the one place kept for the long path asked last.
  HRESULT OwnLongPath(const QorUnicodeString*& out) const;

  // True when `child` itself is in one of the caches.
  bool Holds(QorBaseUnknown* child) const;
  // The cached child of that name, or null (no reference added).
  QorIAFileImpl* FindCachedFile(const QorUnicodeString& childName) const;
  QorIAFolderImpl* FindCachedFolder(const QorUnicodeString& childName) const;
  QorIAFileImpl* FindCachedFile(std::u16string_view childName) const;
  QorIAFolderImpl* FindCachedFolder(std::u16string_view childName) const;

 protected:
  bool HasCachedChildren() const override;
  bool IsFolder() const override { return true; }

 private:
  // Marks `child` deleted, with its cached subtree.
  static void MarkLost(QorIAFileComponentImpl* child);
  // Marks every cached child of this folder deleted, files first, each with its cached
  // subtree, and lets go of them: depth-first without recursion, so that the stack stays the
  // same at any depth.
  void LetGoOfSubtree();
  // Every child of `cache` leaves it, its reference given back.
  static void ReleaseChildren(QorSysSimpleHashTable* cache);
  // A walk over the cached subtree enters this folder from `from` (null at its start) at the
  // first file; WalkCache is the cache it is in, files then folders; WalkToFolders moves on
  // from the files to the folders, false when past them already.
  void EnterWalk(QorIAFolderImpl* from);
  QorSysSimpleHashTable* WalkCache() const;
  bool WalkToFolders();
  HRESULT FileChild(QorSysSimpleHashTable* cache, QorBaseUnknown* child);
  // One step of a walk down the sub-folder caches: from `current` to its folder `piece`,
  // made when missing and `create` is set (below a folder just made, `created`, nothing is
  // searched). `current` becomes null when the folder is missing and nothing may be made.
  static HRESULT WalkStep(QorIAFolderImpl*& current, std::u16string_view piece, bool create,
                          bool& created);
  // Lists the folder's directory once and hands each entry of `kind` to
  // `visit(folderPath, entryName)`, which answers S_OK to go on; any other answer ends the
  // walk and is returned. Else the path's failure, E_FAIL for the listing's, or S_OK.
  template <class Visit>
  HRESULT VisitChildren(QorItemKind kind, Visit&& visit);
  // LocateFolder and LocateFile: walks the components of `path` (the root part first, then
  // every named one; E_INVALIDARG unless it is a tree path) from this folder, read in place,
  // to the last one or (`toParent`) the one before, which `last` then names; `current` ends
  // at the deepest folder reached (null when one is missing and nothing may be created);
  // `created` tells whether any was made.
  HRESULT WalkPath(const QorUnicodeString& path, bool create, bool toParent,
                   QorIAFolderImpl*& current, bool& created, std::u16string_view& last);
  // True when this folder is the object that the tree files under `folderPath`, its own
  // path: its entries' objects are then its own children, found without a walk from the top.
  bool IsInPlace(const QorUnicodeString& folderPath);
  // The cached object of the entry `entryName` of this folder (at `folderPath`), found or
  // made here when `inPlace`, else through the top folder; as its QorIAFile or QorIAFolder
  // interface with a new reference.
  HRESULT GetChildObject(const QorUnicodeString& folderPath, bool inPlace,
                         const QorUnicodeString& entryName, QorItemKind kind, QorBaseUnknown*& out);

  QorSysSimpleHashTable* fileCache = nullptr;
  QorSysSimpleHashTable* subFolderCache = nullptr;
  mutable QorUnicodeString path_;
  mutable std::uint64_t pathAt_ = 0;  // the pathsVersion that path_ holds for; 0: none
  mutable std::string narrowPath_;
  mutable std::uint64_t narrowAt_ = 0;  // the pathsVersion that narrowPath_ holds for
  // The pathsVersion at which the path was found too long for this folder to keep (OwnPath).
  mutable std::uint64_t longAt_ = 0;
  // The walks over a cached subtree keep their way back up here rather than on the stack:
  // the folder they came down from, and where they are in this folder's caches.
  QorIAFolderImpl* walkFrom_ = nullptr;
  mutable const QorIAFolderImpl* pathBelow_ = nullptr;  // OwnPath's way back down
  int walkNext_ = 0;
  int walkSize_ = 0;
  std::uint8_t walkStage_ = 0;
};
