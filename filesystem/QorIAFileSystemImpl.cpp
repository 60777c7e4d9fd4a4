/*
 * Carries out path-based operations on files, folders and text streams, and pairs each disk change
 * with the tree of cached objects kept under one shared top folder. A caller's path text is
 * usually read and checked first, then tested on disk, then turned into an absolute tree path
 * under which the cached object is found. The system calls get the path as written, while the tree
 * gets the absolute one. Work that may run out of memory goes through QorCatchOutOfMemory, and
 * failures come back as HRESULT codes, often with a recorded reason. The operations need the top
 * folder that the constructor attaches, so CreateFileSystem refuses to publish an instance without
 * it.
 */
#include "QorIAFileSystemImpl.h"

#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "QorAutoRelease.h"
#include "QorBSTR.h"
#include "QorCallOnExit.h"
#include "QorErrorDescription.h"
#include "QorIAApplication.h"
#include "QorIAFileImpl.h"
#include "QorIAFolderImpl.h"
#include "QorOutOfMemoryGuard.h"
#include "QorPathPieces.h"
#include "QorScriptEnvironment.h"
#include "QorSystem.h"

ZANDREL_DEFINE_CLASS_MEMBERS(QorIAFileSystemImpl, QorBaseUnknown::MetaObject())

QorIAFileSystemImpl* QorIAFileSystemImpl::_fileSystemImpl = nullptr;
// This pointer owns one reference, which _Cleanup drops. The pointer to the live instance above
// owns none: CreateFileSystem sets it and the destructor clears it, so the instance lives only as
// long as its users hold it.
QorIAFolderImpl* QorIAFileSystemImpl::_globalRootFolderImpl = nullptr;

namespace {
// The words of the failures of a path, as the platform says them.
const char* const kNoSuchItem = QorErrnoReason(ENOENT);
const char* const kFileNotFolder = QorErrnoReason(ENOTDIR);
const char* const kFolderNotFile = QorErrnoReason(EISDIR);
const char* const kNoHoldingFolder = "the folder that would hold it does not exist";

// A path that an operation may act on: not empty, no NUL (which would cut the path that
// the system sees short), and with a narrow form.
HRESULT ReadPath(const BSTR& text, QorUnicodeString& path) {
  // The conversion comes first because the three tests read its result. The empty and NUL tests
  // precede the narrow form test, so a path with several defects reports the first of them in this
  // order.
  HRESULT rc = path.BuildFromBSTR(text);
  if (rc < 0) return rc;
  if (path.GetLengthInChar() == 0) return QorFail(E_INVALIDARG, "the path is empty");
  if (path.HasEmbeddedNul()) return QorFail(E_INVALIDARG, "a path holds no NUL character", path);
  if (!path.IsNarrowable()) return QorFail(E_INVALIDARG, kQorLoneSurrogatePath, path);
  return S_OK;
}

// The spelling under which the tree files the object of `path`: absolute against the current
// directory at the call, so that every spelling of one directory gives one object. Taken
// before the disk changes; the system still acts on the path as the caller wrote it.
HRESULT TreePath(const QorUnicodeString& path, QorUnicodeString& treePath) {
  return QorAbsolutePath(path, treePath);
}

// E_INVALIDARG, with the reason recorded, when turning `foreign` into `native` in `text`
// would make a "." or ".." component that the text did not have: a name read from disk,
// such as "..\..\x", must not climb out of the folder it is joined to.
HRESULT CheckRewrittenSeparators(const QorUnicodeString& text, char16_t native, char16_t foreign) {
  const std::u16string& units = text.Wide();
  // The bound is <= so that the part after a final separator, which is empty, is visited too. An
  // empty text gives one empty part, and the loop ends once start passes the size.
  for (std::size_t start = 0; start <= units.size();) {
    std::size_t end = start;
    while (end < units.size() && units[end] != native && units[end] != foreign) ++end;
    const std::u16string_view part(units.data() + start, end - start);
    const bool rewritten =
        (start > 0 && units[start - 1] == foreign) || (end < units.size() && units[end] == foreign);
    if (rewritten && (part == u"." || part == u"..")) {
      const bool one = part.size() == 1;
      const char* reason =
          foreign == u'\\' ? (one ? "turning \\ into the separator would make a \".\" component"
                                  : "turning \\ into the separator would make a \"..\" component")
                           : (one ? "turning / into the separator would make a \".\" component"
                                  : "turning / into the separator would make a \"..\" component");
      return QorFail(E_INVALIDARG, reason, text);
    }
    // Steps over the separator found at end. When end is the size of the text, start becomes size
    // + 1 and the loop stops.
    start = end + 1;
  }
  return S_OK;
}

// The native separator, a single character.
char16_t Separator() { return QorScriptEnvironment::GetSlash().Wide().front(); }

// Turns a result into a BSTR that then belongs to the caller. The output is written only once the
// text exists, so on E_OUTOFMEMORY it keeps its former value.
HRESULT StringOut(const QorUnicodeString& value, BSTR& out) {
  BSTR text = value.ConvertToBSTR();
  if (!text) return E_OUTOFMEMORY;
  out = text;
  return S_OK;
}
}  // namespace

// The first instance makes the shared top folder and later ones reuse it. Memory failure does not
// leave the constructor as an exception; it shows as a null _rootFolderImpl, which
// CreateFileSystem tests.
QorIAFileSystemImpl::QorIAFileSystemImpl() {
  if (!_globalRootFolderImpl) {
    try {
      _globalRootFolderImpl = new QorIAFolderImpl(nullptr, "ROOT");
    } catch (const std::bad_alloc&) {
      _globalRootFolderImpl = nullptr;
    }
    // A top folder without its caches could hold no object of the tree.
    if (_globalRootFolderImpl && !_globalRootFolderImpl->IsWhole()) {
      _globalRootFolderImpl->Release();
      _globalRootFolderImpl = nullptr;
    }
    // Registered only when this call made a top folder, so a failed attempt leaves no exit call
    // behind and a later instance can try again.
    if (_globalRootFolderImpl) QorCallOnExit(&QorIAFileSystemImpl::_Cleanup, 3);
  }
  // Each instance takes a reference of its own besides the global one. The folder therefore
  // outlives _Cleanup while an instance still holds it, and outlives the instances while the
  // global pointer stands.
  _rootFolderImpl = _globalRootFolderImpl;
  if (_rootFolderImpl) _rootFolderImpl->AddRef();
}

// A copy shares the top folder and takes its own reference to it. It does not become the live
// instance, since only CreateFileSystem sets _fileSystemImpl.
QorIAFileSystemImpl::QorIAFileSystemImpl(const QorIAFileSystemImpl& other)
    : QorBaseObject(other), _rootFolderImpl(other._rootFolderImpl) {
  if (_rootFolderImpl) _rootFolderImpl->AddRef();
}

QorIAFileSystemImpl& QorIAFileSystemImpl::operator=(QorIAFileSystemImpl& other) {
  QorBaseObject::operator=(other);
  if (_rootFolderImpl != other._rootFolderImpl) {
    // The new folder is referenced before the old one is released, so that a release which tears
    // down objects cannot take the new one with it. The test above skips both steps when the two
    // instances already share a folder.
    if (other._rootFolderImpl) other._rootFolderImpl->AddRef();
    if (_rootFolderImpl) _rootFolderImpl->Release();
    _rootFolderImpl = other._rootFolderImpl;
  }
  return *this;
}

QorIAFileSystemImpl::~QorIAFileSystemImpl() {
  if (_rootFolderImpl) {
    _rootFolderImpl->Release();
    _rootFolderImpl = nullptr;
  }
  // A copy going away leaves the live instance in place.
  if (_fileSystemImpl == this) _fileSystemImpl = nullptr;
}

// Drops the global reference at exit and nulls the pointer, so a second call does nothing.
int QorIAFileSystemImpl::_Cleanup(int) {
  if (_globalRootFolderImpl) {
    _globalRootFolderImpl->Release();
    _globalRootFolderImpl = nullptr;
  }
  return 0;
}

// Runs the work on the live instance, creating it when there is none. The held reference keeps the
// instance alive until the work returns, since _fileSystemImpl itself owns nothing; an instance
// created just for this call goes away afterwards unless the work kept a reference.
HRESULT QorIAFileSystemImpl::WithRoot(
    const std::function<HRESULT(QorIAFileSystemImpl& root)>& work) {
  QorAutoRelease<QorIAFileSystem> held;
  const HRESULT rc = CreateFileSystem(held.out());
  if (rc < 0) return rc;
  if (!_fileSystemImpl) return E_FAIL;
  return work(*_fileSystemImpl);
}

HRESULT QorIAFileSystemImpl::CreateFileSystem(QorIAFileSystem*& out) {
  out = nullptr;
  // An instance that is still alive is shared, so its users see the same object. After the last
  // release the destructor has cleared the pointer, and the next call builds a new one.
  if (_fileSystemImpl)
    return _fileSystemImpl->QueryInterface(IID_QorIAFileSystem, reinterpret_cast<void**>(&out));
  QorIAFileSystemImpl* root = nullptr;
  try {
    root = new QorIAFileSystemImpl();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  if (!root) return E_OUTOFMEMORY;
  // A root without its tree could hand out nothing; the next request tries again.
  if (!root->_rootFolderImpl) {
    root->Release();
    return E_OUTOFMEMORY;
  }
  // Must be set before the release below: if the QueryInterface fails, that release destroys the
  // instance, and its destructor clears this pointer again.
  _fileSystemImpl = root;
  HRESULT rc = root->QueryInterface(IID_QorIAFileSystem, reinterpret_cast<void**>(&out));
  // Gives up the reference from construction, which leaves the one that QueryInterface handed to
  // the caller as the owner.
  root->Release();
  return rc;
}

HRESULT QorIAFileSystemImpl::get_Parent(QorBaseDispatch*& out) {
  // The local is needed because a reference to a base pointer cannot bind to a pointer of the
  // derived type. The output is assigned on failure too, and is then whatever get_Application left
  // in the local, which starts as null.
  QorIAApplication* application = nullptr;
  HRESULT rc = get_Application(application);
  out = application;
  return rc;
}

// ---- Existence -----------------------------------------------------------------------

HRESULT QorIAFileSystemImpl::Exists(const BSTR& pathText, QorItemKind kind, VARIANT_BOOL& exists) {
  // Set before anything can fail, so an error never leaves a stale answer. The path is not put
  // through ReadPath, so an empty one is not refused here but goes on to ExistsAt.
  exists = VARIANT_FALSE;
  return QorCatchOutOfMemory([&] {
    QorUnicodeString path;
    HRESULT rc = path.BuildFromBSTR(pathText);
    if (rc < 0) return rc;
    return ExistsAt(path, kind, exists);
  });
}

HRESULT QorIAFileSystemImpl::ExistsAt(const QorUnicodeString& path, QorItemKind kind,
                                      VARIANT_BOOL& exists, const char** why) {
  exists = VARIANT_FALSE;
  // A path that cannot be reached does not exist; the system's answer says why.
  const HRESULT reached = _QorFileAccess(path, 0, 0);
  if (reached < 0) {
    // The reason is the recorded one for this code if there is one, otherwise the plain "no such
    // item" text, so that Require always has words for a path that cannot be reached.
    if (why) *why = QorGetErrorReason(reached) ? QorGetErrorReason(reached) : kNoSuchItem;
    return S_OK;
  }
  QorStat status;
  HRESULT rc = QorFileStat(path, status, kind == QorItemKind::File ? 1 : 0);
  if (rc < 0) return rc;
  // Only a directory counts as a folder. Whatever else can stand at a path, such as a device or a
  // pipe, answers as a file.
  const bool isFolder = (status.st_mode & QOR_S_IFMT) == QOR_S_IFDIR;
  // True when both sides agree: a directory asked for as a folder, or a non-directory asked for as
  // a file. A directory asked for as a file gives true == false, and exists stays false.
  if (isFolder == (kind == QorItemKind::Folder)) exists = VARIANT_TRUE;
  // Filled in even when the item exists as asked. The words describe a mismatch, so they mean
  // something only when exists is false.
  if (why) *why = isFolder ? kFolderNotFile : kFileNotFolder;
  return rc;
}

HRESULT QorIAFileSystemImpl::FileExists(const BSTR& path, VARIANT_BOOL& exists) {
  return Exists(path, QorItemKind::File, exists);
}

HRESULT QorIAFileSystemImpl::FolderExists(const BSTR& path, VARIANT_BOOL& exists) {
  return Exists(path, QorItemKind::Folder, exists);
}

HRESULT QorIAFileSystemImpl::OwnExists(const BSTR& path, QorItemKind kind, VARIANT_BOOL& exists) {
  // The own operations, not the tie: the hooks do not see these tests.
  return kind == QorItemKind::File ? FileExists(path, exists) : FolderExists(path, exists);
}

// Succeeds when the existence of an item of this kind matches what is wanted. With wanted false, a
// path that holds nothing and a path that holds the other kind both pass.
HRESULT QorIAFileSystemImpl::Require(const QorUnicodeString& path, QorItemKind kind, bool wanted) {
  VARIANT_BOOL exists = VARIANT_FALSE;
  const char* why = nullptr;
  HRESULT rc = ExistsAt(path, kind, exists, &why);
  if (rc < 0) return rc;
  // Compared with VARIANT_FALSE rather than cast, since VARIANT_TRUE is -1 and any other non-zero
  // value must count as true as well.
  if ((exists != VARIANT_FALSE) == wanted) return S_OK;
  // What stands there is of the other kind.
  if (!wanted) why = kind == QorItemKind::File ? kFileNotFolder : kFolderNotFile;
  return QorFail(E_FAIL, why, path);
}

// ---- Folders -------------------------------------------------------------------------

HRESULT QorIAFileSystemImpl::HandOut(const QorUnicodeString& path, QorIAFolder*& out) {
  // This overload and the one for files let HandOutExisting pick the right lookup from the type of
  // its output alone. A missing top folder can only come from failed memory, hence the code.
  return _rootFolderImpl ? _rootFolderImpl->GetFolderObject(path, out) : E_OUTOFMEMORY;
}

HRESULT QorIAFileSystemImpl::HandOut(const QorUnicodeString& path, QorIAFile*& out) {
  return _rootFolderImpl ? _rootFolderImpl->GetFileObject(path, out) : E_OUTOFMEMORY;
}

HRESULT QorIAFileSystemImpl::ReadExisting(const BSTR& pathText, QorItemKind kind,
                                          QorUnicodeString& path, QorUnicodeString& treePath) {
  // Gives both spellings of an item that must exist: path as written, for the system calls, and
  // treePath, for the cache lookup. The tree path is worked out last, so a missing item is
  // reported as missing.
  HRESULT rc = ReadPath(pathText, path);
  if (rc < 0) return rc;
  // The existence test on the path already read, as FileExists or FolderExists tests it.
  rc = Require(path, kind, true);
  if (rc < 0) return rc;
  return TreePath(path, treePath);
}

template <class Item>
HRESULT QorIAFileSystemImpl::HandOutExisting(const BSTR& pathText, QorItemKind kind, Item*& out) {
  // Nulled before any step can fail, so a caller that ignores the code does not use an old
  // pointer.
  out = nullptr;
  return QorCatchOutOfMemory([&] {
    QorUnicodeString path;
    QorUnicodeString treePath;
    HRESULT rc = ReadExisting(pathText, kind, path, treePath);
    if (rc < 0) return rc;
    return HandOut(treePath, out);
  });
}

// Deletes an item from disk and then retires its cached object, if it has one. Item selects the
// lookup at compile time and kind selects the test and the system call, so callers must pass a
// matching pair.
template <class Item>
HRESULT QorIAFileSystemImpl::DeleteExisting(const BSTR& pathText, QorItemKind kind) {
  return QorCatchOutOfMemory([&] {
    QorUnicodeString path;
    QorUnicodeString treePath;
    HRESULT rc = ReadExisting(pathText, kind, path, treePath);
    if (rc < 0) return rc;
    // Found before the disk changes, so that no failure can leave it live afterwards.
    QorUnheldTrimPause pause;
    Item* found = nullptr;
    if (!_rootFolderImpl) return E_OUTOFMEMORY;
    // The false argument goes with a lookup that may come back empty: an item that nobody has
    // asked for as an object has none, and found then stays null.
    if constexpr (std::is_same_v<Item, QorIAFolderImpl>)
      rc = _rootFolderImpl->LocateFolder(treePath, false, found);
    else
      rc = _rootFolderImpl->LocateFile(treePath, false, found);
    if (rc < 0) return rc;
    // The lookup gives no reference, so one is taken here. MarkDeleted takes the object out of its
    // folder's cache, which drops the cache's reference, and without this one the object could be
    // destroyed in the middle of its own method.
    if (found) found->AddRef();
    QorAutoRelease<Item> cached(found);
    const HRESULT removed = kind == QorItemKind::Folder ? QorDeleteDirectory(path.CastToCharPtr())
                                                        : _QorDeleteFile(path);
    if (removed < 0) {
      // A tree delete stops at its first failure: what it removed before has no object left.
      // Its code says what stopped it (a folder moved during the walk, access denied).
      if constexpr (std::is_same_v<Item, QorIAFolderImpl>) {
        if (cached) cached->MarkGoneParts();
        return removed;
      }
      // For a file the caller sees E_FAIL, with the system's code passed along as the cause. The
      // folder branch above returns the system's code itself.
      return QorFailAs(E_FAIL, removed);
    }
    // Reached only after the disk delete succeeded, so an object is never marked deleted while its
    // item still stands.
    return cached ? cached->MarkDeleted() : S_OK;
  });
}

HRESULT QorIAFileSystemImpl::GetFolder(const BSTR& pathText, QorIAFolder*& out) {
  return HandOutExisting(pathText, QorItemKind::Folder, out);
}

HRESULT QorIAFileSystemImpl::ReadCopyPaths(const BSTR& sourceText, const BSTR& destinationText,
                                           QorItemKind kind, QorUnicodeString& source,
                                           QorUnicodeString& destination) {
  // Both paths are read before either is tested on disk, so a malformed destination is reported
  // even when the source is missing.
  HRESULT rc = ReadPath(sourceText, source);
  if (rc >= 0) rc = ReadPath(destinationText, destination);
  if (rc < 0) return rc;
  rc = Require(source, kind, true);
  // The destination may be absent or of the same kind; only the other kind is refused. A folder
  // copied to "b" fails here when "b" is a file, and goes on when "b" is a folder or nothing.
  if (rc >= 0) rc = Require(destination, QorOtherItemKind(kind), false);
  return rc;
}

HRESULT QorIAFileSystemImpl::ReadNewPath(const BSTR& pathText, QorItemKind kind,
                                         QorUnicodeString& path, VARIANT_BOOL& exists) {
  HRESULT rc = ReadPath(pathText, path);
  if (rc < 0) return rc;
  // Refuses a path that the other kind occupies. What remains is either free or already of the
  // wanted kind, and exists tells the caller which.
  rc = Require(path, QorOtherItemKind(kind), false);
  if (rc < 0) return rc;
  return ExistsAt(path, kind, exists);
}

HRESULT QorIAFileSystemImpl::CopyFolder(const BSTR& sourceText, const BSTR& destinationText) {
  return QorCatchOutOfMemory([&] {
    QorUnicodeString source;
    QorUnicodeString destination;
    HRESULT rc =
        ReadCopyPaths(sourceText, destinationText, QorItemKind::Folder, source, destination);
    if (rc < 0) return rc;
    // The copy's own code: what stopped it (access denied, a full disk) is the reason.
    rc = QorCopyDirectory(source.CastToCharPtr(), destination.CastToCharPtr());
    // Turns any success code into a plain S_OK, so callers see only one success value.
    return rc < 0 ? rc : S_OK;
  });
}

HRESULT QorIAFileSystemImpl::CreateFolder(const BSTR& pathText, QorIAFolder*& out) {
  out = nullptr;
  return QorCatchOutOfMemory([&] {
    QorUnicodeString path;
    VARIANT_BOOL exists = VARIANT_FALSE;
    HRESULT rc = ReadNewPath(pathText, QorItemKind::Folder, path, exists);
    if (rc < 0) return rc;
    QorUnicodeString treePath;
    rc = TreePath(path, treePath);
    if (rc < 0) return rc;
    // A folder that is already there is no error: the disk is left alone and its object is handed
    // out.
    if (!exists) {
      rc = _QorCreateDirectory(path);
      // The path itself need not exist for a create, so "not found" can only mean its parent, and
      // the reason says so.
      if (rc == E_FILE_NOT_FOUND) return QorFail(rc, kNoHoldingFolder, path);
      if (rc < 0) return rc;
    }
    return HandOut(treePath, out);
  });
}

HRESULT QorIAFileSystemImpl::DeleteFolder(const BSTR& pathText) {
  return DeleteExisting<QorIAFolderImpl>(pathText, QorItemKind::Folder);
}

// ---- Files ---------------------------------------------------------------------------

HRESULT QorIAFileSystemImpl::GetFile(const BSTR& pathText, QorIAFile*& out) {
  return HandOutExisting(pathText, QorItemKind::File, out);
}

HRESULT QorIAFileSystemImpl::CopyFileW(const BSTR& sourceText, const BSTR& destinationText,
                                       VARIANT_BOOL overwrite) {
  return QorCatchOutOfMemory([&] {
    QorUnicodeString source;
    QorUnicodeString destination;
    HRESULT rc = ReadCopyPaths(sourceText, destinationText, QorItemKind::File, source, destination);
    if (rc < 0) return rc;
    VARIANT_BOOL exists = VARIANT_FALSE;
    rc = ExistsAt(destination, QorItemKind::File, exists);
    if (rc < 0) return rc;
    // This early test gives the refusal its own reason. Any non-zero overwrite counts as true.
    if (!overwrite && exists)
      return QorFail(E_FAIL, "the destination exists and overwrite is false", destination);
    // The copy makes a destination that must not be replaced with O_EXCL: one that appears
    // after this test is not overwritten either.
    return QorFCopy(source, destination, overwrite ? 0 : QOR_COPY_NO_REPLACE);
  });
}

HRESULT QorIAFileSystemImpl::CreateFileW(const BSTR& pathText, VARIANT_BOOL overwrite,
                                         QorIAFile*& out) {
  out = nullptr;
  return QorCatchOutOfMemory([&] {
    QorUnicodeString path;
    VARIANT_BOOL exists = VARIANT_FALSE;
    HRESULT rc = ReadNewPath(pathText, QorItemKind::File, path, exists);
    if (rc < 0) return rc;
    if (!overwrite && exists)
      return QorFail(E_FAIL, "the file exists and overwrite is false", path);
    QorUnicodeString treePath;
    rc = TreePath(path, treePath);
    if (rc < 0) return rc;
    // One element more than the length, to leave room for the terminating null that the open
    // needs.
    std::vector<OLECHAR> widePath(path.GetLengthInChar() + 1);
    path.ConvertToWChar(widePath.data());
    // The object first: past the open nothing may fail for want of memory, since a file it
    // emptied cannot be had back.
    QorAutoRelease<QorIAFile> file;
    rc = HandOut(treePath, file.out());
    if (rc < 0) return rc;
    QorFileHandle handle = 0;
    // "w" empties a file that exists, while "wx" makes a new one or fails. With "wx" a file that
    // appeared since ReadNewPath looked is refused, not emptied.
    rc = QorFOpen(widePath.data(), overwrite ? "w" : "wx", handle);
    // Same words as the test above but the open's own code: E_FILE_EXISTS here, E_FAIL there.
    if (rc == E_FILE_EXISTS && !overwrite)
      return QorFail(rc, "the file exists and overwrite is false", path);
    if (rc == E_FILE_NOT_FOUND) return QorFail(rc, kNoHoldingFolder, path);
    if (rc < 0) return rc;
    rc = QorFClose(handle);
    if (rc < 0) return rc;
    // Ownership passes to the caller only after the close has succeeded as well.
    out = file.detach();
    return S_OK;
  });
}

HRESULT QorIAFileSystemImpl::DeleteFileW(const BSTR& pathText) {
  return DeleteExisting<QorIAFileImpl>(pathText, QorItemKind::File);
}

// ---- Text files ----------------------------------------------------------------------

HRESULT QorIAFileSystemImpl::OpenText(const BSTR& pathText, const char* openMode,
                                      const BSTR& encodingName, QorIATextStream*& out) {
  // Shared by the four text file calls. The mode's first letter tells ParseEncoding whether the
  // text will be read, and the whole mode string goes on to the stream's open.
  out = nullptr;
  QorIATextStreamImpl::Encoding encoding = QorIATextStreamImpl::Encoding::Utf8;
  // Parsed before the path is touched, so a refused encoding cannot leave behind a file that a "w"
  // open has already emptied.
  HRESULT rc = QorIATextStreamImpl::ParseEncoding(encodingName, openMode[0] == 'r', encoding);
  if (rc < 0) return rc;
  return QorCatchOutOfMemory([&] {
    QorUnicodeString path;
    QorUnicodeString treePath;
    // There is no existence test here: whether a missing or existing file is acceptable is part of
    // the mode, and the open decides it in one step.
    HRESULT rc = ReadPath(pathText, path);
    if (rc < 0) return rc;
    rc = TreePath(path, treePath);
    if (rc < 0) return rc;
    if (!_rootFolderImpl) return E_OUTOFMEMORY;
    // Until the stream holds it, the file object is held by nothing.
    QorUnheldTrimPause pause;
    QorIAFileImpl* file = nullptr;
    // The true argument asks for an object even when none is cached yet, unlike the lookups of
    // deletes and moves, so a null result is a failure.
    rc = _rootFolderImpl->LocateFile(treePath, true, file);
    if (rc < 0) return rc;
    if (!file) return E_FAIL;
    rc = file->OpenTextStream(openMode, encoding, out);
    if (rc == E_FILE_NOT_FOUND) return QorFail(rc, "no such file, and create is false", path);
    if (rc == E_FILE_EXISTS) return QorFail(rc, "the file exists and overwrite is false", path);
    return rc;
  });
}

HRESULT QorIAFileSystemImpl::OpenTextFile(const BSTR& path, const BSTR& mode, VARIANT_BOOL create,
                                          QorIATextStream*& out) {
  return OpenTextFileWithEncoding(path, mode, create, nullptr, out);
}

HRESULT QorIAFileSystemImpl::OpenTextFileWithEncoding(const BSTR& path, const BSTR& mode,
                                                      VARIANT_BOOL create, const BSTR& encoding,
                                                      QorIATextStream*& out) {
  out = nullptr;
  // The null result comes with its reason already recorded for E_FAIL, so only the code is
  // returned.
  const char* openMode = QorIAFileImpl::OpenModeOf(mode);
  if (!openMode) return E_FAIL;
  // The open itself makes the file or refuses to: "rc" reads and makes it, "wn" and "an"
  // never make one.
  const std::string modeText = std::string(openMode) + (openMode[0] == 'r' ? create ? "c" : ""
                                                        : create           ? ""
                                                                           : "n");
  return OpenText(path, modeText.c_str(), encoding, out);
}

HRESULT QorIAFileSystemImpl::CreateTextFile(const BSTR& path, VARIANT_BOOL overwrite,
                                            QorIATextStream*& out) {
  return CreateTextFileWithEncoding(path, overwrite, nullptr, out);
}

HRESULT QorIAFileSystemImpl::CreateTextFileWithEncoding(const BSTR& path, VARIANT_BOOL overwrite,
                                                        const BSTR& encoding,
                                                        QorIATextStream*& out) {
  // "wx" makes the open refuse an existing file, which OpenText reports as E_FILE_EXISTS with the
  // overwrite reason.
  return OpenText(path, overwrite ? "w" : "wx", encoding, out);
}

// ---- Moves, chains of folders and space ------------------------------------------------

namespace {
// The folder part and the last component of an absolute tree path.
HRESULT SplitTreePath(const QorUnicodeString& treePath, QorUnicodeString& folder,
                      QorUnicodeString& last) {
  // For "/a/b" this gives the folder "/a" and the name "b". A root alone leaves last empty and is
  // refused, so a root can be neither the source nor the final target of a move.
  const HRESULT rc = QorSplitPath(treePath, folder, &last);
  if (rc < 0) return rc;
  return last.GetLengthInChar() > 0 ? S_OK : E_INVALIDARG;  // the root has no name
}

bool EndsWithSeparator(const QorUnicodeString& path) {
  const std::u16string& units = path.Wide();
  // The slash counts on every platform, besides the native separator. The emptiness test must come
  // first, since back() on an empty string is undefined.
  return !units.empty() &&
         (units.back() == u'/' || units.back() == QorScriptEnvironment::GetSlash().Wide()[0]);
}
}  // namespace

// Moves or renames an item. With x.txt as the source, an existing folder "/tmp/d" gives the target
// "/tmp/d/x.txt", while a free path "/tmp/y.txt" is taken as the full new name.
HRESULT QorIAFileSystemImpl::MoveByPath(const BSTR& sourceText, const BSTR& destinationText,
                                        QorItemKind kind) {
  return QorCatchOutOfMemory([&] {
    QorUnicodeString source;
    QorUnicodeString sourceTree;
    HRESULT rc = ReadExisting(sourceText, kind, source, sourceTree);
    if (rc < 0) return rc;
    QorUnicodeString sourceFolder;
    QorUnicodeString sourceName;
    rc = SplitTreePath(sourceTree, sourceFolder, sourceName);
    if (rc < 0) return rc;
    QorUnicodeString destination;
    rc = ReadPath(destinationText, destination);
    if (rc < 0) return rc;
    // Into a folder: an existing one, or any path that ends in a separator.
    VARIANT_BOOL isFolder = VARIANT_FALSE;
    // An error from the test counts as "not a folder", so the destination is then taken as the
    // full target path unless it ends in a separator.
    if (ExistsAt(destination, QorItemKind::Folder, isFolder) < 0) isFolder = VARIANT_FALSE;
    if (EndsWithSeparator(destination) && !isFolder)
      return QorFail(E_PATH_NOT_FOUND, "no such folder to move into", destination);
    QorUnicodeString target =
        isFolder ? QorIAFileComponentImpl::JoinChildPath(destination, sourceName) : destination;
    QorUnicodeString targetTree;
    QorUnicodeString targetFolder;
    QorUnicodeString targetName;
    rc = TreePath(target, targetTree);
    if (rc >= 0) rc = SplitTreePath(targetTree, targetFolder, targetName);
    if (rc < 0) return rc;
    if (!_rootFolderImpl) return E_OUTOFMEMORY;
    // The pointers located below carry no reference of their own, so the pause stands until the
    // move and the marking are done.
    QorUnheldTrimPause pause;
    QorIAFileComponentImpl* cached = nullptr;
    if (kind == QorItemKind::File) {
      QorIAFileImpl* file = nullptr;
      rc = _rootFolderImpl->LocateFile(sourceTree, false, file);
      cached = file;
    } else {
      QorIAFolderImpl* folder = nullptr;
      rc = _rootFolderImpl->LocateFolder(sourceTree, false, folder);
      cached = folder;
    }
    if (rc < 0) return rc;
    if (!cached) {
      // Found before the disk changes: an object still cached under the new path stood for
      // something gone from disk (a move never replaces), and loses its place, as it does
      // when a cached object moves there.
      QorIAFileImpl* staleFile = nullptr;
      QorIAFolderImpl* staleFolder = nullptr;
      // Both kinds are looked up, because the stale object may be of a different kind from the
      // item now moving there.
      rc = _rootFolderImpl->LocateFile(targetTree, false, staleFile);
      if (rc >= 0) rc = _rootFolderImpl->LocateFolder(targetTree, false, staleFolder);
      if (rc < 0) return rc;
      rc = QorMoveItem(source.CastToCharPtr(), target.CastToCharPtr());
      if (rc < 0) return rc;
      // Marked only after the disk move succeeded; when it fails, the cached objects stay as they
      // were.
      if (staleFile) staleFile->MarkDeleted();
      if (staleFolder) staleFolder->MarkDeleted();
      return S_OK;
    }
    // The cached object follows into the folder object of its new parent.
    QorIAFolderImpl* to = nullptr;
    rc = _rootFolderImpl->LocateFolder(targetFolder, true, to);
    if (rc < 0) return rc;
    if (!to) return E_OUTOFMEMORY;
    // The reference keeps the new parent alive through the move; the holder on the next line takes
    // it over and releases it on return.
    to->AddRef();
    QorAutoRelease<QorIAFolderImpl> held(to);
    // On this branch the move goes through the cached object, so its place in the tree can change
    // along with its path. Both the new parent and the target use the absolute spelling.
    return cached->MoveByPath(to, targetTree, targetName);
  });
}

HRESULT QorIAFileSystemImpl::MoveFile(const BSTR& source, const BSTR& destination) {
  return MoveByPath(source, destination, QorItemKind::File);
}

HRESULT QorIAFileSystemImpl::MoveFolder(const BSTR& source, const BSTR& destination) {
  return MoveByPath(source, destination, QorItemKind::Folder);
}

HRESULT QorIAFileSystemImpl::CreateFolders(const BSTR& pathText, QorIAFolder*& out) {
  out = nullptr;
  return QorCatchOutOfMemory([&] {
    QorUnicodeString path;
    HRESULT rc = ReadPath(pathText, path);
    if (rc < 0) return rc;
    QorUnicodeString treePath;
    rc = TreePath(path, treePath);
    if (rc < 0) return rc;
    // Collects the levels that this call really made, so that the undo below removes those and
    // leaves folders that stood there before.
    std::vector<std::string> made;
    rc = QorCreateDirectories(path.CastToCharPtr(), &made);
    if (rc < 0) return rc;
    // Without its object the call fails: the levels it made go again.
    rc = HandOut(treePath, out);
    if (rc < 0) QorRemoveDirectories(made);
    return rc;
  });
}

HRESULT QorIAFileSystemImpl::Space(const BSTR& pathText, bool available, std::int64_t& bytes) {
  return QorCatchOutOfMemory([&] {
    QorUnicodeString path;
    HRESULT rc = ReadPath(pathText, path);
    if (rc < 0) return rc;
    std::uint64_t free = 0;
    std::uint64_t total = 0;
    rc = QorFileSystemSpace(path.CastToCharPtr(), free, total);
    if (rc < 0) return rc;
    const std::uint64_t value = available ? free : total;
    // The system counts in unsigned 64 bits and the output is signed. 9223372036854775807 still
    // fits; one more would turn negative in the cast, so it is refused and bytes stays untouched.
    if (value > static_cast<std::uint64_t>(INT64_MAX))
      return QorFail(E_ARITHMETIC_OVERFLOW, "more bytes than a 64-bit integer holds", path);
    bytes = static_cast<std::int64_t>(value);
    return S_OK;
  });
}

HRESULT QorIAFileSystemImpl::AvailableSpace(const BSTR& path, std::int64_t& bytes) {
  return Space(path, true, bytes);
}

HRESULT QorIAFileSystemImpl::TotalSpace(const BSTR& path, std::int64_t& bytes) {
  return Space(path, false, bytes);
}

// ---- Paths ---------------------------------------------------------------------------

HRESULT QorIAFileSystemImpl::get_TemporaryDirectory(QorIAFolder*& out) {
  out = nullptr;
  return QorCatchOutOfMemory([&] {
    const QorUnicodeString path(QorGetTempDirectory());
    BSTR text = path.ConvertToBSTR();
    if (!text) return E_OUTOFMEMORY;
    HRESULT rc = GetFolder(text, out);
    // Runs on success and failure alike, since the text is only an argument. GetFolder catches
    // memory failure itself, so no such exception skips this line.
    QorFreeString(text);
    return rc;
  });
}

HRESULT QorIAFileSystemImpl::get_PathSeparator(BSTR& out) {
  // Not the character that joins path components: ConcatenatePaths uses GetSlash, which
  // get_FileSeparator hands out.
  return QorCatchOutOfMemory([&] { return StringOut(QorScriptEnvironment::GetSeparator(), out); });
}

HRESULT QorIAFileSystemImpl::get_FileSeparator(BSTR& out) {
  return QorCatchOutOfMemory([&] { return StringOut(QorScriptEnvironment::GetSlash(), out); });
}

HRESULT QorIAFileSystemImpl::ConcatenatePaths(const BSTR& firstText, const BSTR& secondText,
                                              BSTR& out) {
  return QorCatchOutOfMemory([&] {
    QorUnicodeString first;
    QorUnicodeString second;
    HRESULT rc = first.BuildFromBSTR(firstText);
    if (rc >= 0) rc = second.BuildFromBSTR(secondText);
    if (rc < 0) return rc;
    // Whether the second path is absolute is read from its narrow form; a text that has
    // none (a lone surrogate) cannot be judged.
    if (!first.IsNarrowable() || !second.IsNarrowable())
      return QorFail(E_INVALIDARG, kQorLoneSurrogatePath);
    const QorUnicodeString native = QorScriptEnvironment::GetSlash();
    const QorUnicodeString foreign = native == "/" ? "\\" : "/";
    // Both checks must run before the replacements: afterwards a separator no longer shows whether
    // it was native or foreign.
    rc = CheckRewrittenSeparators(first, native.Wide()[0], foreign.Wide()[0]);
    if (rc >= 0) rc = CheckRewrittenSeparators(second, native.Wide()[0], foreign.Wide()[0]);
    if (rc < 0) return rc;
    first.ReplaceAll(foreign, native);
    second.ReplaceAll(foreign, native);
    // A result of 0 means that the path is absolute. Such a second path is accepted only when the
    // first is empty.
    if (QorIsAbsolutePath(second.CastToCharPtr(), 0) == 0 && first.GetLengthInChar() > 0)
      return QorFail(E_FAIL, "an absolute path follows no other", second);
    // One native separator goes between the two. With / native, "a\b" and "c" become "a/b" and
    // "c", and the result is "a/b/c".
    QorUnicodeString joined = first;
    joined += native;
    joined += second;
    return StringOut(joined, out);
  });
}

HRESULT QorIAFileSystemImpl::PathPiece(const BSTR& text,
                                       std::u16string_view (*piece)(std::u16string_view, char16_t),
                                       BSTR& out) {
  return QorCatchOutOfMemory([&] {
    QorUnicodeString path;
    HRESULT rc = path.BuildFromBSTR(text);
    if (rc < 0) return rc;
    // The piece is a view into the text that path owns, so it is copied into a string of its own
    // while path is still alive. The work is on the text alone, and the item need not exist.
    return StringOut(QorUnicodeString(piece(path.Wide(), Separator())), out);
  });
}

HRESULT QorIAFileSystemImpl::GetFileName(const BSTR& path, BSTR& out) {
  return PathPiece(path, &QorPathPieces::FileName, out);
}

HRESULT QorIAFileSystemImpl::GetBaseName(const BSTR& path, BSTR& out) {
  return PathPiece(path, &QorPathPieces::BaseName, out);
}

HRESULT QorIAFileSystemImpl::GetExtensionName(const BSTR& path, BSTR& out) {
  return PathPiece(path, &QorPathPieces::ExtensionName, out);
}

HRESULT QorIAFileSystemImpl::GetParentFolderName(const BSTR& path, BSTR& out) {
  return PathPiece(path, &QorPathPieces::ParentFolderName, out);
}

HRESULT QorIAFileSystemImpl::GetAbsolutePathName(const BSTR& text, BSTR& out) {
  return QorCatchOutOfMemory([&] {
    QorUnicodeString path;
    HRESULT rc = path.BuildFromBSTR(text);
    if (rc < 0) return rc;
    // An empty text stands for the current directory, so the result is that directory's absolute
    // path and not an error.
    if (path.GetLengthInChar() == 0) path = ".";
    QorUnicodeString absolute;
    rc = TreePath(path, absolute);
    if (rc < 0) return QorFail(rc, "the path has no absolute spelling", path);
    return StringOut(absolute, out);
  });
}

HRESULT QorIAFileSystemImpl::BuildPath(const BSTR& pathText, const BSTR& nameText, BSTR& out) {
  return QorCatchOutOfMemory([&] {
    QorUnicodeString path, name;
    HRESULT rc = path.BuildFromBSTR(pathText);
    if (rc >= 0) rc = name.BuildFromBSTR(nameText);
    if (rc < 0) return rc;
    // Joins the texts without touching the disk. Unlike ConcatenatePaths, it neither checks for an
    // absolute second part nor rewrites foreign separators here.
    return StringOut(QorUnicodeString(QorPathPieces::Build(path.Wide(), name.Wide(), Separator())),
                     out);
  });
}

HRESULT QorIAFileSystemImpl::GetTempName(BSTR& out) {
  return QorCatchOutOfMemory([&] {
    QorUnicodeString name;
    HRESULT rc = QorTemporaryName(name);
    // The output is written only when both the name and its BSTR could be made.
    return rc < 0 ? rc : StringOut(name, out);
  });
}
