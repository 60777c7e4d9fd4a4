#include "QorIAFileComponentImpl.h"

#include <cmath>
#include <cstdio>
#include <new>
#include <string>
#include <utility>

#include "QorAutoRelease.h"
#include "QorBSTR.h"
#include "QorErrorDescription.h"
#include "QorIAFileSystemImpl.h"
#include "QorIAFolderImpl.h"
#include "QorInterfaceDescription.h"
#include "QorOutOfMemoryGuard.h"
#include "QorScriptEnvironment.h"
#include "QorSystem.h"

ZANDREL_DEFINE_CLASS_MEMBERS(QorIAFileComponentImpl, QorBaseUnknown::MetaObject())

std::int32_t QorIAFileComponentImpl::liveCount = 0;
std::uint64_t QorIAFileComponentImpl::pathsVersion = 1;
std::uint64_t QorIAFileComponentImpl::deletedMarks = 0;

namespace {
bool TraceRequested() { return QorGetEnv("QORIA_FILE_SYSTEM_DEBUG") != nullptr; }
// Each switch is read once per process, the first time it is needed.
bool ConstructionTraceOn() {
  static const bool on = TraceRequested();
  return on;
}
bool DestructionTraceOn() {
  static const bool on = TraceRequested();
  return on;
}

// A new name must stay one entry of the same directory.
bool IsSingleComponent(const QorUnicodeString& candidate) {
  if (candidate.GetLengthInChar() == 0 || candidate == "." || candidate == "..") return false;
  if (candidate.HasEmbeddedNul() || !candidate.IsNarrowable()) return false;
  return candidate.SearchSubString("/") < 0 &&
         candidate.SearchSubString(QorScriptEnvironment::GetSlash()) < 0;
}

bool HasNarrowForms(const QorUnicodeString& a, const QorUnicodeString& b) {
  return a.IsNarrowable() && b.IsNarrowable();
}

// The narrow form of a name for the trace; empty when it has none or memory runs out.
std::string TracedName(std::u16string_view name) noexcept {
  std::string narrow;
  try {
    QorWideToNarrow(name.data(), name.size(), narrow);
  } catch (const std::bad_alloc&) {
    narrow.clear();
  }
  return narrow;
}
}  // namespace

bool QorIAFileComponentImpl::TracesConstruction() { return ConstructionTraceOn(); }

namespace {
// The cached objects that nobody holds, oldest first; one thread at a time, as the tree.
struct UnheldList {
  QorIAFileComponentImpl* oldest = nullptr;
  QorIAFileComponentImpl* newest = nullptr;
  std::size_t count = 0;
  std::size_t bound = QorIAFileComponentImpl::kDefaultUnheldBound;
  int pauses = 0;
  bool trimming = false;
};
constinit UnheldList unheld;
}  // namespace

std::size_t QorIAFileComponentImpl::UnheldBound() { return unheld.bound; }

void QorIAFileComponentImpl::SetUnheldBound(std::size_t bound) {
  // The object last let go of must survive the trim that its own arrival starts: a lookup
  // hands it out right after.
  unheld.bound = bound < 1 ? 1 : bound;
  TrimUnheld();
}

std::size_t QorIAFileComponentImpl::UnheldCount() { return unheld.count; }

QorUnheldTrimPause::QorUnheldTrimPause() { ++unheld.pauses; }

QorUnheldTrimPause::~QorUnheldTrimPause() {
  if (--unheld.pauses == 0 && unheld.count > unheld.bound) QorIAFileComponentImpl::TrimUnheld();
}

void QorIAFileComponentImpl::TrimUnheld() {
  if (unheld.pauses > 0 || unheld.trimming) return;
  unheld.trimming = true;
  while (unheld.count > unheld.bound) {
    QorIAFileComponentImpl* oldest = unheld.oldest;
    oldest->LeaveUnheldList();
    // Cached, so its folder is alive: that folder's cache holds it.
    auto* folder = oldest->parent ? static_cast<QorIAFolderImpl*>(oldest->parent->Peek()) : nullptr;
    if (folder) QorIAFolderImpl::LetGoOfUnheld(folder, oldest);
  }
  unheld.trimming = false;
}

void QorIAFileComponentImpl::SetCached(bool cached) {
  cached_ = cached;
  if (!cached) LeaveUnheldList();
}

void QorIAFileComponentImpl::NoteIfUnheld(bool oldest) {
  if (unheld_ || !cached_ || deleted || GetRefCount() != 1 || HasCachedChildren()) return;
  unheld_ = true;
  if (oldest) {
    // The trim that lets the oldest go never reaches the newest this way: the object that
    // a lookup is about to hand out stays.
    unheldOlder_ = nullptr;
    unheldNewer_ = unheld.oldest;
    (unheld.oldest ? unheld.oldest->unheldOlder_ : unheld.newest) = this;
    unheld.oldest = this;
  } else {
    unheldOlder_ = unheld.newest;
    unheldNewer_ = nullptr;
    (unheld.newest ? unheld.newest->unheldNewer_ : unheld.oldest) = this;
    unheld.newest = this;
  }
  if (++unheld.count > unheld.bound) TrimUnheld();
}

void QorIAFileComponentImpl::LeaveUnheldList() {
  if (!unheld_) return;
  unheld_ = false;
  (unheldOlder_ ? unheldOlder_->unheldNewer_ : unheld.oldest) = unheldNewer_;
  (unheldNewer_ ? unheldNewer_->unheldOlder_ : unheld.newest) = unheldOlder_;
  unheldOlder_ = unheldNewer_ = nullptr;
  --unheld.count;
}

ULONG QorIAFileComponentImpl::AddRef() {
  if (unheld_) LeaveUnheldList();
  return QorBaseObject::AddRef();
}

ULONG QorIAFileComponentImpl::Release() {
  const ULONG left = QorBaseObject::Release();
  // One left: the object lives, and may be its cache's alone now.
  if (left == 1 && cached_) NoteIfUnheld();
  return left;
}

QorIAFileComponentImpl* QorFileComponentOf(QorBaseUnknown* object) {
  if (!object) return nullptr;
  return dynamic_cast<QorIAFileComponentImpl*>(object->GetImpl(0));
}

QorIAFileComponentImpl::QorIAFileComponentImpl(QorBaseUnknown* parentFolder,
                                               std::u16string_view itemName)
    : name(itemName) {
  if (parentFolder) {
    parent = parentFolder->GetComponentWeakRef();
    whole = parent != nullptr;
  }
  if (ConstructionTraceOn()) {
    ++liveCount;
    std::printf(">>> QorIAFileComponentImpl(%s) | %d\n", TracedName(name.View()).c_str(),
                liveCount);
  }
}

QorIAFileComponentImpl::~QorIAFileComponentImpl() {
  LeaveUnheldList();
  if (parent) {
    parent->Release();
    parent = nullptr;
  }
  if (DestructionTraceOn()) {
    --liveCount;
    std::printf("<<< ~QorIAFileComponentImpl(%s) | %d\n", TracedName(name.View()).c_str(),
                liveCount);
  }
}

HRESULT QorIAFileComponentImpl::GetName(QorUnicodeString& out) const {
  return QorCatchOutOfMemory([&] {
    out = name.Text();
    return S_OK;
  });
}

HRESULT QorIAFileComponentImpl::LeaveParentCache(QorItemKind kind) {
  HRESULT result = E_FAIL;
  bool wasCached = false;
  {
    QorAutoRelease<QorBaseUnknown> parentObject(GetParentComponent());
    if (parentObject) {
      result = kind == QorItemKind::File
                   ? QorIAFolderImpl::RemoveCachedFile(parentObject.get(), this)
                   : QorIAFolderImpl::RemoveCachedFolder(parentObject.get(), this);
      wasCached = result == S_OK;
      if (result >= 0) result = S_OK;
    }
  }
  // Only an item that was in the cache gives its reference back, after the parent's.
  if (wasCached) Release();
  return result;
}

QorBaseUnknown* QorIAFileComponentImpl::GetParentComponent() const {
  return parent ? parent->GetComponent() : nullptr;
}

HRESULT QorIAFileComponentImpl::GetFullPath(QorUnicodeString& out) const {
  return QorCatchOutOfMemory([&] {
    QorUnicodeString path;
    const HRESULT rc = AppendFullPath(path);
    if (rc < 0) return rc;
    out = std::move(path);
    return S_OK;
  });
}

HRESULT QorIAFileComponentImpl::PathAbove(const QorIAFolderImpl*& folder,
                                          const QorUnicodeString*& above) const {
  folder = nullptr;
  above = nullptr;
  // A shorter path would name another file: every step must hold, or there is no path.
  // The top folder stands for no directory, so it has none either.
  if (deleted) return DeletedFailure();
  if (!parent) return QorFail(E_FAIL, "the top of the tree stands for no folder");
  // Only folders make children, so the parent is a folder without a check. Nothing here
  // releases an object: it is read without a reference of its own.
  const auto* parentFolder = static_cast<const QorIAFolderImpl*>(parent->Peek());
  if (!parentFolder || parentFolder->deleted)
    return QorFail(E_FAIL, "the folder that held it was deleted");
  folder = parentFolder;
  // The folders directly below the top folder carry the root part of a path: the path
  // begins with their name. Below them, it begins with the parent's own path.
  return parentFolder->parent ? parentFolder->OwnPath(above) : S_OK;
}

HRESULT QorIAFileComponentImpl::StatusPlace(const QorUnicodeString*& directory,
                                            std::string_view& directoryNarrow) const {
  // The folder path of an item directly below the top folder: none. Made once in place and
  // never destroyed, so that an exit routine may still ask.
  alignas(QorUnicodeString) static unsigned char room[sizeof(QorUnicodeString)];
  static const QorUnicodeString* const none = new (room) QorUnicodeString();
  const QorIAFolderImpl* folder = nullptr;
  const QorUnicodeString* above = nullptr;
  HRESULT rc = PathAbove(folder, above);
  if (rc < 0) return rc;
  directory = none;
  directoryNarrow = {};
  if (!above) return S_OK;
  // The folder keeps its path's narrow form too: only the name is converted at the call.
  rc = folder->OwnNarrowPath(directoryNarrow);
  if (rc >= 0) directory = above;
  return rc;
}

HRESULT QorIAFileComponentImpl::ReadStatus(unsigned facts, int flags, QorItemStatus& status) const {
  return AtStatusPlace([&](const QorUnicodeString& directory, std::string_view directoryNarrow,
                           std::u16string_view item) {
    return QorItemStatusIn(directory, directoryNarrow, item, facts, flags, status);
  });
}

HRESULT QorIAFileComponentImpl::ReadTime(unsigned which, double& out) const {
  QorItemStatus status;
  HRESULT rc = ReadStatus(which, 0, status);
  if (rc < 0) return rc;
  const QorFileTime& time = which == QOR_STATUS_MODIFIED   ? status.modified
                            : which == QOR_STATUS_ACCESSED ? status.accessed
                                                           : status.created;
  // As Python's os.stat makes its float times, so that both give the same number.
  out = static_cast<double>(time.seconds) + time.nanoseconds * 1e-9;
  return S_OK;
}

HRESULT QorIAFileComponentImpl::get_DateLastModified(double& out) {
  return ReadTime(QOR_STATUS_MODIFIED, out);
}

HRESULT QorIAFileComponentImpl::get_DateLastAccessed(double& out) {
  return ReadTime(QOR_STATUS_ACCESSED, out);
}

HRESULT QorIAFileComponentImpl::get_DateCreated(double& out) {
  return ReadTime(QOR_STATUS_CREATED, out);
}

HRESULT QorIAFileComponentImpl::put_DateLastModified(double seconds) {
  if (deleted) return DeletedFailure();
  // Whole seconds within a few hundred million years either way: what every system keeps.
  if (!(std::fabs(seconds) < 1e16)) {
    char text[32];
    QorNumberText(seconds, text);
    return QorFail(E_INVALIDARG, "not a time in seconds since 1970", text);
  }
  QorFileTime time;
  double whole = std::floor(seconds);
  auto nanoseconds = static_cast<std::int64_t>(std::llround((seconds - whole) * 1e9));
  if (nanoseconds >= 1000000000) {
    nanoseconds -= 1000000000;
    whole += 1;
  }
  time.seconds = static_cast<std::int64_t>(whole);
  time.nanoseconds = static_cast<std::uint32_t>(nanoseconds);
  return AtStatusPlace([&](const QorUnicodeString& directory, std::string_view directoryNarrow,
                           std::u16string_view item) {
    return QorSetModifiedTimeIn(directory, directoryNarrow, item, time);
  });
}

HRESULT QorIAFileComponentImpl::get_Attributes(std::int32_t& out) {
  QorItemStatus status;
  HRESULT rc = ReadStatus(QOR_STATUS_PERMISSIONS, QOR_STATUS_NO_FOLLOW, status);
  if (rc < 0) return rc;
  std::int32_t attributes = 0;
  if ((status.mode & 0222) == 0) attributes |= kReadOnly;
  if (!name.View().empty() && name.View().front() == u'.') attributes |= kHidden;
  if ((status.mode & QOR_S_IFMT) == QOR_S_IFDIR) attributes |= kDirectory;
  if ((status.mode & QOR_S_IFMT) == QOR_S_IFLNK) attributes |= kAlias;
  out = attributes;
  return S_OK;
}

HRESULT QorIAFileComponentImpl::put_Attributes(std::int32_t attributes) {
  return AtStatusPlace([&](const QorUnicodeString& directory, std::string_view directoryNarrow,
                           std::u16string_view item) {
    return QorSetReadOnlyIn(directory, directoryNarrow, item, (attributes & kReadOnly) != 0);
  });
}

HRESULT QorIAFileComponentImpl::AppendFullPath(QorUnicodeString& path) const {
  const QorIAFolderImpl* folder = nullptr;
  const QorUnicodeString* above = nullptr;
  HRESULT rc = PathAbove(folder, above);
  if (rc < 0) return rc;
  if (above) {
    // Room for the whole path at once: the appends then need no more.
    rc = path.Reserve(above->GetLengthInChar() + 1 + static_cast<int>(name.Length()));
    if (rc >= 0) rc = path.AppendWChar(above->Wide().data(), above->GetLengthInChar());
    if (rc < 0) return rc;
  }
  return QorMakePath(path, name.Text());
}

QorUnicodeString QorIAFileComponentImpl::JoinChildPath(const QorUnicodeString& folderPath,
                                                       const QorUnicodeString& entryName) {
  const QorUnicodeString slash = QorScriptEnvironment::GetSlash();
  QorUnicodeString path = folderPath;
  const int length = path.GetLengthInChar();
  const int slashLength = slash.GetLengthInChar();
  const bool endsWithSlash =
      length >= slashLength && path.SubString(length - slashLength, slashLength) == slash;
  if (!endsWithSlash) path += slash;
  path += entryName;
  return path;
}

HRESULT QorIAFileComponentImpl::get_Name(BSTR& out) {
  if (deleted) return DeletedFailure();
  const std::u16string_view text = name.View();
  BSTR copy = QorAllocString(text.data(), static_cast<std::uint32_t>(text.size()));
  if (!copy) return E_OUTOFMEMORY;
  out = copy;
  return S_OK;
}

HRESULT QorIAFileComponentImpl::get_Path(BSTR& out) {
  if (deleted) return DeletedFailure();
  QorUnicodeString path;
  HRESULT rc = GetFullPath(path);
  if (rc < 0) return rc;
  BSTR text = path.ConvertToBSTR();
  if (!text) return E_OUTOFMEMORY;
  out = text;
  return rc;
}

HRESULT QorIAFileComponentImpl::get_ParentFolder(QorIAFolder*& out) {
  if (deleted) return DeletedFailure();
  QorAutoRelease<QorBaseUnknown> parentObject(GetParentComponent());
  const QorIAFileComponentImpl* parentImpl = QorFileComponentOf(parentObject.get());
  if (!parent || (parentImpl && !parentImpl->parent)) {
    // The top of the tree: above it lies no folder, and the top folder stands for none.
    out = nullptr;
    return S_OK;
  }
  if (!parentObject) return QorFail(E_FAIL, "the folder that held it is gone");
  return parentObject->QueryInterface(IID_QorIAFolder, reinterpret_cast<void**>(&out));
}

HRESULT QorIAFileComponentImpl::get_Parent(QorBaseDispatch*& out) {
  if (deleted) return DeletedFailure();
  QorIAFolder* folder = nullptr;
  HRESULT rc = get_ParentFolder(folder);
  if (rc >= 0) out = folder;
  return rc;
}

HRESULT QorIAFileComponentImpl::Relocate(QorIAFolderImpl* from, QorIAFolderImpl* to,
                                         const QorUnicodeString& oldPath,
                                         const QorUnicodeString& newPath, QorItemName* newName,
                                         HRESULT (*move)(const char* from, const char* to)) {
  // Everything that can fail comes before the disk changes.
  QorUnheldTrimPause pause;
  const bool isFile = IsAKindOf("QorIAFileImpl");
  if (!isFile && !IsAKindOf("QorIAFolderImpl"))
    return QorFail(E_FAIL, "only a file or a folder moves", oldPath);
  if (!from->Holds(this)) return QorFail(E_FAIL, "its folder no longer holds it", oldPath);
  HRESULT rc = QorIAFolderImpl::ReserveCachedChild(to, isFile);
  if (rc < 0) return rc;
  if (!HasNarrowForms(oldPath, newPath)) return QorFail(E_FAIL, kQorLoneSurrogatePath, newPath);
  QorSysWeakRef* newParent = nullptr;
  if (to != from) {
    newParent = to->GetComponentWeakRef();
    if (!newParent) return E_OUTOFMEMORY;
  }
  const HRESULT moved = move ? move(oldPath.CastToCharPtr(), newPath.CastToCharPtr())
                             : QorRenameFile(oldPath.CastToCharPtr(), newPath.CastToCharPtr());
  if (moved < 0) {
    if (newParent) newParent->Release();
    if (move) return moved;  // its own code and reason
    if (moved == E_FILE_EXISTS)
      return QorFail(E_FAIL,
                     to == from ? "something of that name exists beside it"
                                : "something of that name exists in the destination folder",
                     newPath);
    // The system refuses to move a folder into itself or below itself.
    if (moved == E_INVALIDARG && !isFile)
      return QorFail(E_FAIL, "a folder does not move into itself or below itself", newPath);
    return QorFailAs(E_FAIL, moved);
  }
  // The object follows the disk. Caches are keyed by name: out before the name changes, back
  // in after; the cache's reference travels with the object.
  Unfile(from, isFile);
  QorSysWeakRef* oldParent = parent;
  if (newParent) parent = newParent;
  if (newName) name.swap(*newName);
  PathsChanged();
  rc = isFile ? QorIAFolderImpl::InsertCachedFile(to, this)
              : QorIAFolderImpl::InsertCachedFolder(to, this);
  if (rc >= 0) {
    if (newParent) oldParent->Release();
    return S_OK;
  }
  // The room was made beforehand, so this is not expected; should it happen all the same,
  // the rename is undone, or else the object, which no cache can hold, is given up.
  if (newName) name.swap(*newName);
  parent = oldParent;
  PathsChanged();
  if (newParent) newParent->Release();
  const bool undone = move ? move(newPath.CastToCharPtr(), oldPath.CastToCharPtr()) >= 0
                           : QorRenameFile(newPath.CastToCharPtr(), oldPath.CastToCharPtr()) == 0;
  const HRESULT refiled = undone ? (isFile ? QorIAFolderImpl::InsertCachedFile(from, this)
                                           : QorIAFolderImpl::InsertCachedFolder(from, this))
                                 : E_FAIL;
  if (refiled < 0) QorIAFolderImpl::GiveUp(this);
  return rc;
}

void QorIAFileComponentImpl::Unfile(QorIAFolderImpl* from, bool isFile) {
  if (isFile)
    QorIAFolderImpl::RemoveCachedFile(from, this);
  else
    QorIAFolderImpl::RemoveCachedFolder(from, this);
}

HRESULT QorIAFileComponentImpl::put_Name(const BSTR& newNameText) {
  return QorCatchOutOfMemory([&] {
    if (deleted) return DeletedFailure();
    QorAutoRelease<QorBaseUnknown> parentObject(GetParentComponent());
    auto* parentFolder = dynamic_cast<QorIAFolderImpl*>(QorFileComponentOf(parentObject.get()));
    if (!parentFolder) return QorFail(E_FAIL, "the top of the tree has no name to change");
    QorUnicodeString newName;
    HRESULT rc = newName.BuildFromBSTR(newNameText);
    if (rc < 0) return rc;
    if (!IsSingleComponent(newName))
      return QorFail(E_INVALIDARG, "a name holds no separator and is not empty", newName);
    if (newName.Wide() == name.View()) return QorFail(E_FAIL, "the new name is the old one");

    QorUnicodeString oldPath;
    rc = GetFullPath(oldPath);
    if (rc < 0) return rc;
    QorUnicodeString newPath;
    rc = QorSplitPath(oldPath, newPath, nullptr);
    if (rc >= 0) rc = QorMakePath(newPath, newName);
    if (rc < 0) return rc;
    // Made before the disk changes: the swap into place needs no memory.
    QorItemName itemName(newName.Wide());
    return Relocate(parentFolder, parentFolder, oldPath, newPath, &itemName);
  });
}

HRESULT QorIAFileComponentImpl::MoveByPath(QorIAFolderImpl* to, const QorUnicodeString& newPath,
                                           const QorUnicodeString& newName) {
  return QorCatchOutOfMemory([&] {
    if (deleted) return DeletedFailure();
    if (!to) return QorFail(E_FAIL, "no destination folder");
    QorAutoRelease<QorBaseUnknown> parentObject(GetParentComponent());
    auto* from = dynamic_cast<QorIAFolderImpl*>(QorFileComponentOf(parentObject.get()));
    if (!from) return QorFail(E_FAIL, "the top of the tree does not move");
    QorUnicodeString oldPath;
    HRESULT rc = GetFullPath(oldPath);
    if (rc < 0) return rc;
    QorItemName itemName(newName.Wide());
    return Relocate(from, to, oldPath, newPath, &itemName, &QorMoveItem);
  });
}

HRESULT QorIAFileComponentImpl::OnRootWithOwnPath(
    const std::function<HRESULT(QorIAFileSystemImpl& root, const BSTR& path)>& work) {
  return QorCatchOutOfMemory([&] {
    BSTR text = nullptr;
    HRESULT rc = get_Path(text);
    if (rc < 0) return rc;
    rc = QorIAFileSystemImpl::WithRoot([&](QorIAFileSystemImpl& root) { return work(root, text); });
    QorFreeString(text);
    return rc;
  });
}

HRESULT QorIAFileComponentImpl::Move(QorIAFolder* destination) {
  return QorCatchOutOfMemory([&] {
    if (deleted) return DeletedFailure();
    if (!destination) return QorFail(E_FAIL, "no destination folder");
    QorAutoRelease<QorBaseUnknown> parentObject(GetParentComponent());
    auto* oldParent = dynamic_cast<QorIAFolderImpl*>(QorFileComponentOf(parentObject.get()));
    if (!oldParent) return QorFail(E_FAIL, "the top of the tree does not move");
    auto* target = dynamic_cast<QorIAFolderImpl*>(QorFileComponentOf(destination));
    if (!target) return QorFail(E_FAIL, "the destination is not a folder of this file system");

    QorUnicodeString oldPath;
    HRESULT rc = GetFullPath(oldPath);
    if (rc < 0) return rc;
    // Fails for a deleted folder and for the top folder, which stands for no directory.
    QorUnicodeString targetPath;
    rc = target->GetFullPath(targetPath);
    if (rc < 0) return rc;
    const QorUnicodeString newPath = JoinChildPath(targetPath, name.Text());
    return Relocate(oldParent, target, oldPath, newPath, nullptr);
  });
}
