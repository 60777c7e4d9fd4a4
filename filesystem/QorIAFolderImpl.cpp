#include "QorIAFolderImpl.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "QorAutoRelease.h"
#include "QorEnumVariant.h"
#include "QorErrorDescription.h"
#include "QorFileTreeWalk.h"
#include "QorIAFileImpl.h"
#include "QorIAFileSystemImpl.h"
#include "QorIAFilesImpl.h"
#include "QorIAFoldersImpl.h"
#include "QorOutOfMemoryGuard.h"
#include "QorScriptEnvironment.h"
#include "QorSystem.h"

ZANDREL_DEFINE_CLASS_MEMBERS(QorIAFolderImpl, QorIAFileComponentImpl::MetaObject())

namespace {
QorSysSimpleHashTable* NewChildCache() {
  try {
    return new (std::nothrow) QorSysSimpleHashTable(100, &QorIAFolderImpl::HashChildName,
                                                    &QorIAFolderImpl::CompareChildNames);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// The element's name, read in place (an empty one for a null element). Every element of a
// cache, and every search key, is a file component.
std::u16string_view ChildNameOf(void* element) {
  auto* child = static_cast<QorIAFileComponentImpl*>(static_cast<QorBaseUnknown*>(element));
  return child ? child->Name() : std::u16string_view();
}

bool SameName(std::u16string_view a, std::u16string_view b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(char16_t)) == 0;
}

// The caches' key of a name: four units at a time, mixed so that the low bits, which pick
// the bucket, depend on every unit.
std::uint32_t NameKey(std::u16string_view name) {
  std::uint64_t hash = 0x9E3779B97F4A7C15u ^ name.size();
  const char16_t* unit = name.data();
  std::size_t left = name.size();
  for (; left >= 4; unit += 4, left -= 4) {
    std::uint64_t word;
    std::memcpy(&word, unit, sizeof word);
    hash = (hash ^ word) * 0xFF51AFD7ED558CCDu;
    hash ^= hash >> 32;
  }
  // The last units as a copy of them into a word would read them, without a copy of
  // variable length.
  std::uint64_t tail = 0;
  switch (left) {
    case 3:
      tail |= std::uint64_t{unit[2]} << 32;
      [[fallthrough]];
    case 2:
      tail |= std::uint64_t{unit[1]} << 16;
      [[fallthrough]];
    case 1:
      tail |= unit[0];
      break;
    default:
      break;
  }
  hash = (hash ^ tail) * 0xC4CEB9FE1A85EC53u;
  hash ^= hash >> 33;
  hash *= 0xFF51AFD7ED558CCDu;
  hash ^= hash >> 29;
  return static_cast<std::uint32_t>(hash);
}

int ChildNamed(void* element, const void* name) {
  return SameName(ChildNameOf(element), *static_cast<const std::u16string_view*>(name)) ? 1 : 0;
}

// Searched by the name itself and its key (NameKey). The trace shows a search key per
// search: there, the key is a parentless component of that name.
// A search that finds nothing records in `miss` where the child would go.
QorBaseUnknown* LocateChild(QorSysSimpleHashTable* cache, std::u16string_view childName,
                            std::uint32_t key, QorSysSimpleHashTable::Miss& miss) {
  if (!cache) return nullptr;
  if (QorIAFileComponentImpl::TracesConstruction()) {
    QorIAFileComponentImpl key(nullptr, childName);
    return static_cast<QorBaseUnknown*>(cache->Locate(static_cast<QorBaseUnknown*>(&key)));
  }
  return static_cast<QorBaseUnknown*>(cache->LocateMatch(key, &childName, &ChildNamed, miss));
}

QorBaseUnknown* LocateChild(QorSysSimpleHashTable* cache, std::u16string_view childName,
                            std::uint32_t key) {
  QorSysSimpleHashTable::Miss ignored;
  return LocateChild(cache, childName, key, ignored);
}

// Files a newly made child (of key `key`) in `cache`, which takes over the creator's
// reference; `miss` is where a search for its name ended, if one did. A child that cannot be
// filed is let go: an object in no cache would be owned by no one.
HRESULT Adopt(QorIAFolderImpl* folder, QorSysSimpleHashTable* cache, QorIAFileComponentImpl* child,
              std::uint32_t key, const QorSysSimpleHashTable::Miss& miss) {
  if (!child) return E_OUTOFMEMORY;
  if (!child->IsWhole() || !cache ||
      cache->InsertHashed(static_cast<QorBaseUnknown*>(child), key, miss) != 0) {
    child->Release();
    return E_OUTOFMEMORY;
  }
  child->SetCached(true);
  // A folder with a child is held by it; the child, until its finder takes a reference, by
  // the cache alone.
  folder->LeaveUnheldList();
  child->NoteIfUnheld();
  return S_OK;
}

// The child itself, never another element of the same name: that one owns its own reference.
HRESULT TakeOut(QorSysSimpleHashTable* cache, QorIAFileComponentImpl* child) {
  if (!child || cache->RemoveStored(static_cast<QorBaseUnknown*>(child)) != 0) return S_FALSE;
  child->SetCached(false);
  return S_OK;
}

// The components of a path read in place, as views into its text: the root part first for a
// rooted path, then every named component; separators, doubled or trailing, name none.
class PathPieces {
 public:
  PathPieces(std::u16string_view text, char16_t slash) : text_(text), slash_(slash) {
    rootLeft_ = !text_.empty() && text_[0] == slash_;
  }
  bool Next(std::u16string_view& piece) {
    if (rootLeft_) {
      rootLeft_ = false;
      piece = text_.substr(0, 1);
      return true;
    }
    while (begin_ < text_.size() && text_[begin_] == slash_) ++begin_;
    if (begin_ >= text_.size()) return false;
    std::size_t end = text_.find(slash_, begin_);
    if (end == std::u16string_view::npos) end = text_.size();
    piece = text_.substr(begin_, end - begin_);
    begin_ = end;
    return true;
  }

 private:
  std::u16string_view text_;
  char16_t slash_;
  std::size_t begin_ = 0;
  bool rootLeft_ = false;
};

bool IsDotPiece(std::u16string_view piece) { return piece == u"." || piece == u".."; }

// The tree files absolute paths only, spelled without "." and "..": any other spelling would
// name another file once the current directory changes, or give a second object. Counts the
// components (the root part among them) and gives the last one.
bool IsTreePath(std::u16string_view text, std::u16string_view slash, int& count,
                std::u16string_view& last) {
  if (slash.size() != 1 || text.empty() || text[0] != slash[0]) return false;
  PathPieces pieces(text, slash[0]);
  count = 0;
  for (std::u16string_view piece; pieces.Next(piece); ++count) {
    if (count > 0 && IsDotPiece(piece)) return false;
    last = piece;
  }
  return true;
}

// The child named `name` in `cache` of `folder` (searched only when `search`: below a folder
// just made nothing is cached), else, when `create` is set, a new child of that name filed
// there (`made` tells), else null; no reference added.
template <class Child>
[[gnu::always_inline]] inline HRESULT FindOrMakeChild(QorIAFolderImpl* folder,
                                                      QorSysSimpleHashTable* cache,
                                                      std::u16string_view name, bool search,
                                                      bool create, Child*& out, bool& made) {
  out = nullptr;
  made = false;
  const std::uint32_t key = NameKey(name);
  QorSysSimpleHashTable::Miss miss;
  if (search) {
    // Each cache holds objects of its kind only.
    out = static_cast<Child*>(LocateChild(cache, name, key, miss));
    if (out || !create) return S_OK;
  }
  auto* child = new Child(folder, name);
  const HRESULT rc = Adopt(folder, cache, child, key, miss);
  if (rc < 0) return rc;
  out = child;
  made = true;
  return S_OK;
}

// The interface `iid` of the child named `name` in `cache`, or of a new child of `folder` of
// that name filed there when none is.
template <class Child>
HRESULT HandOutChild(QorIAFolderImpl* folder, QorSysSimpleHashTable* cache,
                     const QorUnicodeString& name, const IID& iid, QorBaseUnknown*& out) {
  Child* child = nullptr;
  bool made = false;
  const HRESULT rc = FindOrMakeChild(folder, cache, name.Wide(), true, true, child, made);
  if (rc < 0) return rc;
  return child->QueryInterface(iid, reinterpret_cast<void**>(&out));
}

QorIAFolderImpl* FolderOf(QorBaseUnknown* folder) {
  return dynamic_cast<QorIAFolderImpl*>(QorFileComponentOf(folder));
}

// The status of the entry `entryName` of the folder at `folderPath`, links followed, as the
// status of the child's path (JoinChildPath) reads it, without that path made where the
// status of folder and name reads the same path: a separator of one ASCII character that
// the name does not begin with (only a separator other than "/" lets it).
HRESULT EntryStatus(const QorUnicodeString& folderPath, const QorUnicodeString& entryName,
                    QorStat& status) {
  const QorUnicodeString slash = QorScriptEnvironment::GetSlash();
  const std::u16string_view separator = slash.Wide();
  if (separator.size() == 1 && separator[0] < 0x80 && !entryName.Wide().starts_with(separator))
    return QorFileStatIn(folderPath, entryName, status, 0);
  return QorFileStat(QorIAFileComponentImpl::JoinChildPath(folderPath, entryName), status, 0);
}

// One listing of a directory: closed when it goes, if not before.
class Listing {
 public:
  Listing() = default;
  Listing(const Listing&) = delete;
  Listing& operator=(const Listing&) = delete;
  ~Listing() {
    if (open_) QorCloseDirectory(directory_);
  }
  // False, with the reason recorded under E_FAIL, when the directory cannot be listed.
  bool Open(const QorUnicodeString& path) {
    const HRESULT rc =
        path.IsNarrowable()
            ? static_cast<HRESULT>(QorOpenDirectory(path.CastToCharPtr(), directory_))
            : QorFail(E_INVALIDARG, kQorLoneSurrogatePath, path);
    open_ = rc == 0;
    if (!open_) QorFailAs(E_FAIL, rc);
    return open_;
  }
  // 0, or E_FAIL with the reason recorded.
  int Close() {
    open_ = false;
    const int rc = QorCloseDirectory(directory_);
    return rc == 0 ? 0 : QorFailAs(E_FAIL, rc);
  }
  // Reads up to the next entry of `kind` and gives its name. S_OK with an entry, S_FALSE
  // at the end of the listing, E_FAIL when a read fails. "." and ".." are passed over. The
  // entry's type comes from the listing; only a link (followed, as the status follows it)
  // or an entry of a type the system does not tell is asked for its status, and passed
  // over when that cannot be read.
  HRESULT Next(const QorUnicodeString& folderPath, QorItemKind kind, QorUnicodeString& entryName) {
    for (;;) {
      QorDirectoryEntry entry;
      int atEnd = 0;
      const int rc = QorReadDirectory(directory_, entry, atEnd);
      if (atEnd) return S_FALSE;
      if (rc != 0) return QorFailAs(E_FAIL, rc);
      if (!std::strcmp(entry.d_name, ".") || !std::strcmp(entry.d_name, "..")) continue;
      // Into the room the name already has: most entries need no memory of their own.
      if (entryName.BuildFromNarrow(entry.d_name, std::strlen(entry.d_name)) < 0)
        throw std::bad_alloc();
      bool isFolder = entry.d_type == QOR_DT_DIR;
      if (entry.d_type == QOR_DT_UNKNOWN || entry.d_type == QOR_DT_LNK) {
        QorStat status;
        if (EntryStatus(folderPath, entryName, status) < 0) continue;
        isFolder = (status.st_mode & QOR_S_IFMT) == QOR_S_IFDIR;
      }
      if (isFolder == (kind == QorItemKind::Folder)) return S_OK;
    }
  }

 private:
  QorDirectory directory_;
  bool open_ = false;
};
}  // namespace

namespace {
// The longest path a folder keeps (SetLongestKeptPath).
int longestKeptPath = QorIAFolderImpl::kDefaultLongestKeptPath;

struct LongPathPlace {
  const QorIAFolderImpl* folder = nullptr;  // whose path `path` is; null: none
  std::uint64_t at = 0;                     // the pathsVersion it holds for
  QorUnicodeString path;
  std::string narrow;
  bool narrowMade = false;
};

// Made once and never destroyed, so that an exit routine may still ask.
LongPathPlace& TheLongPath() {
  static LongPathPlace* const place = new LongPathPlace;
  return *place;
}
}  // namespace

QorIAFolderImpl::QorIAFolderImpl(QorBaseUnknown* parentFolder, std::u16string_view folderName)
    : QorIAFileComponentImpl(parentFolder, folderName) {
  fileCache = NewChildCache();
  subFolderCache = NewChildCache();
  if (!fileCache || !subFolderCache) whole = false;
}

QorIAFolderImpl::~QorIAFolderImpl() {
  // Whatever lay below has lost its place; no path remembered before holds for sure. A
  // folder with nothing below (one let go of unheld) changes no path.
  if (HasCachedChildren()) PathsChanged();
  // Another folder made where this one was must not find its long path.
  if (TheLongPath().folder == this) TheLongPath().folder = nullptr;
  LetGoOfSubtree();
  delete fileCache;
  fileCache = nullptr;
  delete subFolderCache;
  subFolderCache = nullptr;
}

void QorIAFolderImpl::ReleaseChildren(QorSysSimpleHashTable* cache) {
  // Their subtrees are let go of already: no release here goes deeper than the child.
  for (int i = 0; i < cache->Size(); ++i) {
    auto* element = static_cast<QorBaseUnknown*>(cache->Get(i));
    if (QorIAFileComponentImpl* child = QorFileComponentOf(element)) child->SetCached(false);
    element->Release();
  }
  cache->RemoveAll();
}

void QorIAFolderImpl::EnterWalk(QorIAFolderImpl* from) {
  walkFrom_ = from;
  walkStage_ = 0;
  walkNext_ = 0;
}

QorSysSimpleHashTable* QorIAFolderImpl::WalkCache() const {
  return walkStage_ == 0 ? fileCache : subFolderCache;
}

bool QorIAFolderImpl::WalkToFolders() {
  if (walkStage_ != 0) return false;
  walkStage_ = 1;
  walkNext_ = 0;
  return true;
}

void QorIAFolderImpl::LetGoOfSubtree() {
  // Stage 0 marks the files, stage 1 the folders, a folder's own subtree let go of as soon
  // as it is marked; each cache then lets go of its children.
  EnterWalk(nullptr);
  QorIAFolderImpl* current = this;
  while (current) {
    QorSysSimpleHashTable* cache = current->WalkCache();
    if (cache && current->walkNext_ < cache->Size()) {
      QorIAFileComponentImpl* child =
          QorFileComponentOf(static_cast<QorBaseUnknown*>(cache->Get(current->walkNext_++)));
      if (!child) continue;
      child->SetDeletedMark();
      if (auto* folder = dynamic_cast<QorIAFolderImpl*>(child)) {
        folder->EnterWalk(current);
        current = folder;
      }
      continue;
    }
    if (cache) ReleaseChildren(cache);
    if (current->WalkToFolders()) continue;
    // Back up to the folder above, whose cache still holds this one.
    current = current->walkFrom_;
  }
}

void QorIAFolderImpl::MarkLost(QorIAFileComponentImpl* child) {
  child->SetDeletedMark();
  if (auto* folder = dynamic_cast<QorIAFolderImpl*>(child)) folder->LetGoOfSubtree();
}

void QorIAFolderImpl::GiveUp(QorIAFileComponentImpl* child) {
  MarkLost(child);
  child->SetCached(false);
  child->Release();
}

void QorIAFolderImpl::LetGoOfUnheld(QorIAFolderImpl* folder, QorIAFileComponentImpl* child) {
  QorSysSimpleHashTable* cache = child->IsFolder() ? folder->subFolderCache : folder->fileCache;
  if (!cache || TakeOut(cache, child) != S_OK) return;
  child->Release();
  folder->NoteIfUnheld(true);
}

bool QorIAFolderImpl::HasCachedChildren() const {
  return (fileCache && fileCache->Size() > 0) || (subFolderCache && subFolderCache->Size() > 0);
}

std::uint32_t QorIAFolderImpl::HashChildName(void* element) {
  return NameKey(ChildNameOf(element));
}

int QorIAFolderImpl::CompareChildNames(void* a, void* b) {
  return SameName(ChildNameOf(a), ChildNameOf(b)) ? 1 : 0;
}

bool QorIAFolderImpl::Holds(QorBaseUnknown* child) const {
  return child && ((fileCache && fileCache->Locate(child) == child) ||
                   (subFolderCache && subFolderCache->Locate(child) == child));
}

HRESULT QorIAFolderImpl::ReserveCachedChild(QorBaseUnknown* folder, bool file) {
  QorIAFolderImpl* owner = FolderOf(folder);
  QorSysSimpleHashTable* cache = !owner ? nullptr : file ? owner->fileCache : owner->subFolderCache;
  if (!cache) return E_FAIL;
  return cache->Reserve(cache->Size() + 1) == 0 ? S_OK : E_OUTOFMEMORY;
}

HRESULT QorIAFolderImpl::FileChild(QorSysSimpleHashTable* cache, QorBaseUnknown* child) {
  if (!cache || !child) return E_FAIL;
  // A rename never replaces, so whatever is still cached under the child's new name, of
  // either kind, stood for a file that is gone from disk: it has lost its place.
  for (QorSysSimpleHashTable* either : {fileCache, subFolderCache}) {
    auto* stale = either ? static_cast<QorBaseUnknown*>(either->Locate(child)) : nullptr;
    if (!stale || stale == child) continue;
    HRESULT marked = E_FAIL;
    if (auto* file = dynamic_cast<QorIAFileImpl*>(stale))
      marked = file->MarkDeleted();
    else if (auto* folder = dynamic_cast<QorIAFolderImpl*>(stale))
      marked = folder->MarkDeleted();
    if (marked < 0) return marked;
  }
  const int inserted = cache->Insert(child);
  if (inserted != 0) return inserted < 0 ? E_OUTOFMEMORY : E_FAIL;
  QorFileComponentOf(child)->SetCached(true);
  LeaveUnheldList();
  return S_OK;
}

// The caches take the objects themselves, of their own kind only (never a tie).
HRESULT QorIAFolderImpl::InsertCachedFile(QorBaseUnknown* folder, QorBaseUnknown* child) {
  QorIAFolderImpl* owner = FolderOf(folder);
  return owner ? owner->FileChild(owner->fileCache,
                                  dynamic_cast<QorIAFileImpl*>(QorFileComponentOf(child)))
               : E_FAIL;
}

HRESULT QorIAFolderImpl::InsertCachedFolder(QorBaseUnknown* folder, QorBaseUnknown* child) {
  QorIAFolderImpl* owner = FolderOf(folder);
  return owner ? owner->FileChild(owner->subFolderCache, FolderOf(child)) : E_FAIL;
}

HRESULT QorIAFolderImpl::RemoveCachedFile(QorBaseUnknown* folder, QorBaseUnknown* child) {
  QorIAFolderImpl* owner = FolderOf(folder);
  if (!owner || !owner->fileCache) return E_FAIL;
  const HRESULT rc =
      TakeOut(owner->fileCache, dynamic_cast<QorIAFileImpl*>(QorFileComponentOf(child)));
  owner->NoteIfUnheld();
  return rc;
}

HRESULT QorIAFolderImpl::RemoveCachedFolder(QorBaseUnknown* folder, QorBaseUnknown* child) {
  QorIAFolderImpl* owner = FolderOf(folder);
  if (!owner || !owner->subFolderCache) return E_FAIL;
  const HRESULT rc = TakeOut(owner->subFolderCache, FolderOf(child));
  owner->NoteIfUnheld();
  return rc;
}

// Each cache holds objects of its kind only.
QorIAFileImpl* QorIAFolderImpl::FindCachedFile(std::u16string_view childName) const {
  return static_cast<QorIAFileImpl*>(LocateChild(fileCache, childName, NameKey(childName)));
}

QorIAFolderImpl* QorIAFolderImpl::FindCachedFolder(std::u16string_view childName) const {
  return static_cast<QorIAFolderImpl*>(LocateChild(subFolderCache, childName, NameKey(childName)));
}

QorIAFileImpl* QorIAFolderImpl::FindCachedFile(const QorUnicodeString& childName) const {
  return FindCachedFile(std::u16string_view(childName.Wide()));
}

QorIAFolderImpl* QorIAFolderImpl::FindCachedFolder(const QorUnicodeString& childName) const {
  return FindCachedFolder(std::u16string_view(childName.Wide()));
}

void QorIAFolderImpl::SetLongestKeptPath(int units) {
  longestKeptPath = units < 1 ? 1 : units;
  PathsChanged();
}

HRESULT QorIAFolderImpl::OwnPath(const QorUnicodeString*& out) const {
  if (pathAt_ == pathsVersion) {
    out = &path_;
    return S_OK;
  }
  if (longAt_ != pathsVersion) {
    // The folders above whose paths are out of date too are made first, from the top down:
    // each then begins with its parent's, and no step goes up more than one level. Below a
    // folder whose path is too long to keep, none keeps its own.
    const QorIAFolderImpl* highest = this;
    pathBelow_ = nullptr;
    for (;;) {
      if (highest->deleted || !highest->parent) break;
      const auto* above = static_cast<const QorIAFolderImpl*>(highest->parent->Peek());
      if (!above || above->deleted || !above->parent || above->pathAt_ == pathsVersion ||
          above->longAt_ == pathsVersion)
        break;
      above->pathBelow_ = highest;
      highest = above;
    }
    for (const QorIAFolderImpl* folder = highest; folder; folder = folder->pathBelow_) {
      const auto* above = folder->parent && !folder->deleted
                              ? static_cast<const QorIAFolderImpl*>(folder->parent->Peek())
                              : nullptr;
      if (above && above->longAt_ == pathsVersion) {
        folder->longAt_ = pathsVersion;
        continue;
      }
      QorUnicodeString path;
      const HRESULT rc = folder->AppendFullPath(path);
      if (rc < 0) return rc;
      if (path.GetLengthInChar() > longestKeptPath) {
        folder->longAt_ = pathsVersion;
        folder->path_ = QorUnicodeString();
        folder->pathAt_ = 0;
        continue;
      }
      folder->path_ = std::move(path);
      folder->pathAt_ = pathsVersion;
    }
    if (pathAt_ == pathsVersion) {
      out = &path_;
      return S_OK;
    }
  }
  return OwnLongPath(out);
}

HRESULT QorIAFolderImpl::OwnLongPath(const QorUnicodeString*& out) const {
  LongPathPlace& place = TheLongPath();
  if (place.folder == this && place.at == pathsVersion) {
    out = &place.path;
    return S_OK;
  }
  if (deleted) return DeletedFailure();
  const auto* above = parent ? static_cast<const QorIAFolderImpl*>(parent->Peek()) : nullptr;
  if (!above || above->deleted) return QorFail(E_FAIL, "the folder that held it was deleted");
  HRESULT rc = S_OK;
  const auto* below = place.folder && place.at == pathsVersion && place.folder->parent
                          ? place.folder->parent->Peek()
                          : nullptr;
  if (place.folder == above && place.at == pathsVersion) {
    // Down one level from the long path asked before, as a walk down a chain asks.
    rc = QorMakePath(place.path, name.Text());
  } else if (below == static_cast<const QorBaseUnknown*>(this) &&
             place.path.GetLengthInChar() > static_cast<int>(place.folder->name.Length()) + 1) {
    // Up one level: a long path ends in a separator and the name of the folder below.
    place.path.Truncate(place.path.GetLengthInChar() -
                        static_cast<int>(place.folder->name.Length()) - 1);
  } else {
    // The names up to the nearest folder that keeps its path, then that path and the names
    // back down, each joined as AppendFullPath joins it.
    place.folder = nullptr;
    std::vector<const QorIAFolderImpl*> chain;
    try {
      const QorIAFolderImpl* folder = this;
      for (;;) {
        chain.push_back(folder);
        const auto* up = static_cast<const QorIAFolderImpl*>(folder->parent->Peek());
        if (!up || up->deleted) return QorFail(E_FAIL, "the folder that held it was deleted");
        if (!up->parent || up->pathAt_ == pathsVersion) break;
        if (!up->parent->Peek()) return QorFail(E_FAIL, "the folder that held it was deleted");
        folder = up;
      }
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    const auto* top = static_cast<const QorIAFolderImpl*>(chain.back()->parent->Peek());
    place.path = top->parent ? top->path_ : QorUnicodeString();
    for (auto step = chain.rbegin(); rc >= 0 && step != chain.rend(); ++step)
      rc = QorMakePath(place.path, (*step)->name.Text());
  }
  if (rc < 0) {
    place.folder = nullptr;
    return rc;
  }
  place.folder = this;
  place.at = pathsVersion;
  place.narrowMade = false;
  out = &place.path;
  return S_OK;
}

HRESULT QorIAFolderImpl::OwnNarrowPath(std::string_view& out) const {
  if (pathAt_ != pathsVersion && longAt_ == pathsVersion) {
    // The long path kept for this folder, which OwnPath has just made.
    LongPathPlace& place = TheLongPath();
    if (place.folder != this || place.at != pathsVersion) return E_FAIL;
    if (!place.narrowMade) {
      const HRESULT rc = QorNarrowFolderPath(place.path, place.narrow);
      if (rc < 0) return rc;
      place.narrowMade = true;
    }
    out = place.narrow;
    return S_OK;
  }
  if (narrowAt_ != pathAt_) {
    const HRESULT rc = QorNarrowFolderPath(path_, narrowPath_);
    if (rc < 0) {
      narrowAt_ = 0;
      return rc;
    }
    narrowAt_ = pathAt_;
  }
  out = narrowPath_;
  return S_OK;
}

HRESULT QorIAFolderImpl::WalkStep(QorIAFolderImpl*& current, std::u16string_view piece, bool create,
                                  bool& created) {
  QorIAFolderImpl* next = nullptr;
  bool made = false;
  const HRESULT rc =
      FindOrMakeChild(current, current->subFolderCache, piece, !created, create, next, made);
  if (rc < 0) return rc;
  current = next;
  if (made) created = true;
  return S_OK;
}

HRESULT QorIAFolderImpl::WalkPath(const QorUnicodeString& path, bool create, bool toParent,
                                  QorIAFolderImpl*& current, bool& created,
                                  std::u16string_view& last) {
  const QorUnicodeString slashText = QorScriptEnvironment::GetSlash();
  const std::u16string_view slash = slashText.Wide();
  if (slash.empty()) return E_FAIL;
  const std::u16string_view text = path.Wide();
  int count = 0;
  if (!IsTreePath(text, slash, count, last)) return E_INVALIDARG;
  current = this;
  created = false;
  const int steps = toParent ? count - 1 : count;
  PathPieces pieces(text, slash[0]);
  std::u16string_view piece;
  for (int step = 0; step < steps && pieces.Next(piece); ++step) {
    const HRESULT rc = WalkStep(current, piece, create, created);
    if (rc < 0 || !current) return rc;
  }
  return S_OK;
}

HRESULT QorIAFolderImpl::LocateFolder(const QorUnicodeString& path, bool create,
                                      QorIAFolderImpl*& out) {
  out = nullptr;
  return QorCatchOutOfMemory([&] {
    QorIAFolderImpl* current = nullptr;
    bool created = false;
    std::u16string_view last;
    HRESULT rc = WalkPath(path, create, false, current, created, last);
    if (rc < 0) return rc;
    out = current;
    return S_OK;
  });
}

HRESULT QorIAFolderImpl::LocateFile(const QorUnicodeString& path, bool create,
                                    QorIAFileImpl*& out) {
  out = nullptr;
  return QorCatchOutOfMemory([&] {
    QorIAFolderImpl* current = nullptr;
    bool created = false;
    std::u16string_view last;
    HRESULT rc = WalkPath(path, create, true, current, created, last);
    if (rc < 0 || !current) return rc;
    bool made = false;
    return FindOrMakeChild(current, current->fileCache, last, !created, create, out, made);
  });
}

HRESULT QorIAFolderImpl::GetFolderObject(const QorUnicodeString& path, QorIAFolder*& out) {
  out = nullptr;
  // Until the reference is taken, the object found is held by nothing.
  QorUnheldTrimPause pause;
  QorIAFolderImpl* folder = nullptr;
  HRESULT rc = LocateFolder(path, true, folder);
  if (rc < 0) return rc;
  if (!folder) return E_FAIL;
  return folder->QueryInterface(IID_QorIAFolder, reinterpret_cast<void**>(&out));
}

HRESULT QorIAFolderImpl::GetFileObject(const QorUnicodeString& path, QorIAFile*& out) {
  out = nullptr;
  QorUnheldTrimPause pause;
  QorIAFileImpl* file = nullptr;
  HRESULT rc = LocateFile(path, true, file);
  if (rc < 0) return rc;
  if (!file) return E_FAIL;
  return file->QueryInterface(IID_QorIAFile, reinterpret_cast<void**>(&out));
}

QorIAFolderImpl* QorIAFolderImpl::GetRootFolder() {
  // Only folders make children, and a folder lives while anything below it is cached.
  QorIAFolderImpl* folder = this;
  while (folder && folder->parent) folder = static_cast<QorIAFolderImpl*>(folder->parent->Peek());
  return folder;
}

template <class Visit>
HRESULT QorIAFolderImpl::VisitChildren(QorItemKind kind, Visit&& visit) {
  QorUnicodeString folderPath;
  HRESULT rc = GetFullPath(folderPath);
  if (rc < 0) return rc;
  Listing listing;
  if (!listing.Open(folderPath)) return E_FAIL;
  QorUnicodeString entryName;
  while ((rc = listing.Next(folderPath, kind, entryName)) == S_OK) {
    const HRESULT visited = visit(folderPath, entryName);
    if (visited != S_OK) return visited;
  }
  if (rc == S_FALSE) rc = S_OK;
  return listing.Close() != 0 ? E_FAIL : rc;
}

HRESULT QorIAFolderImpl::CountChildren(QorItemKind kind, std::int32_t& count) {
  count = 0;
  return QorCatchOutOfMemory([&] {
    return VisitChildren(kind, [&](const QorUnicodeString&, const QorUnicodeString&) {
      ++count;
      return S_OK;
    });
  });
}

HRESULT QorIAFolderImpl::GetChildAt(std::int32_t index, QorItemKind kind, QorBaseUnknown*& out) {
  out = nullptr;
  return QorCatchOutOfMemory([&] {
    // Whatever stops the listing before the entry (the path, the listing, its end): E_FAIL.
    HRESULT found = E_FAIL;
    std::int32_t seen = 0;
    const HRESULT listed = VisitChildren(
        kind, [&](const QorUnicodeString& folderPath, const QorUnicodeString& entryName) {
          if (++seen != index) return S_OK;
          found = GetChildObject(folderPath, IsInPlace(folderPath), entryName, kind, out);
          return S_FALSE;
        });
    if (listed == S_OK && (index < 1 || seen < index)) {
      char reason[64];
      std::snprintf(reason, sizeof reason, "it holds %d item%s, from position 1", seen,
                    seen == 1 ? "" : "s");
      return QorFail(E_FAIL, reason);
    }
    if (found == E_FAIL && listed < 0) return QorFailAs(E_FAIL, listed);
    return found;
  });
}

// The entries of one kind of a folder's directory, read one at a time from one listing, and
// the cached objects of their paths. Read makes the next entry the pending one (S_OK), or
// gives S_FALSE at the end or the listing's failure; Item gives the pending entry's object
// and may fail, leaving the entry pending; Take consumes it.
class QorFolderChildListing {
 public:
  QorFolderChildListing(QorIAFolderImpl* folder, QorItemKind kind) : folder_(folder), kind_(kind) {}
  QorFolderChildListing(const QorFolderChildListing& other)
      : folder_(other.folder_), kind_(other.kind_) {}

  // (Re)starts at the first entry: the folder's path failure, or E_FAIL when the directory
  // cannot be listed.
  HRESULT Open() {
    if (open_) listing_.Close();
    open_ = ended_ = pending_ = false;
    HRESULT rc = folder_->GetFullPath(folderPath_);
    if (rc < 0) return rc;
    pathAt_ = QorIAFileComponentImpl::pathsVersion;
    inPlace_ = -1;
    open_ = listing_.Open(folderPath_);
    return open_ ? S_OK : E_FAIL;  // with the reason the listing recorded
  }

  HRESULT Read() {
    if (pending_) return S_OK;
    if (!open_ || ended_) return S_FALSE;
    const HRESULT rc = listing_.Next(folderPath_, kind_, entryName_);
    if (rc != S_OK) {
      ended_ = true;
      return rc;
    }
    pending_ = true;
    return S_OK;
  }
  void Take() { pending_ = false; }

  // Found through the folder itself while the tree files the folder under the path it lists.
  HRESULT Item(QorBaseUnknown*& item) {
    if (pathAt_ != QorIAFileComponentImpl::pathsVersion) {
      // Renamed or moved meanwhile: the listing goes on, its entries' paths begin anew.
      QorUnicodeString path;
      if (folder_->GetFullPath(path) >= 0) folderPath_ = std::move(path);
      pathAt_ = QorIAFileComponentImpl::pathsVersion;
      inPlace_ = -1;
    }
    if (inPlace_ < 0) inPlace_ = folder_->IsInPlace(folderPath_) ? 1 : 0;
    const HRESULT rc = folder_->GetChildObject(folderPath_, inPlace_ == 1, entryName_, kind_, item);
    return rc >= 0 && !item ? E_FAIL : rc;
  }
  QorItemKind Kind() const { return kind_; }

 private:
  QorIAFolderImpl* folder_;  // held by the enumerator
  QorItemKind kind_;
  Listing listing_;
  QorUnicodeString folderPath_;
  QorUnicodeString entryName_;
  std::uint64_t pathAt_ = 0;
  int inPlace_ = -1;
  bool open_ = false;
  bool ended_ = false;
  bool pending_ = false;  // entryName_ is read and not taken yet
};

// The files below a folder whose names match a pattern, one at a time from one walk of the
// tree, and the cached objects of their paths; read and taken as QorFolderChildListing's.
class QorFolderFileSearch {
 public:
  QorFolderFileSearch(QorIAFolderImpl* folder, const QorUnicodeString& pattern, bool recursive,
                      std::int32_t* skipped)
      : folder_(folder), pattern_(pattern), recursive_(recursive), skipped_(skipped) {}
  QorFolderFileSearch(const QorFolderFileSearch& other)
      : QorFolderFileSearch(other.folder_, other.pattern_, other.recursive_, other.skipped_) {}

  HRESULT Open() {
    pending_ = false;
    SetLevel(nullptr);
    HRESULT rc = folder_->GetFullPath(top_);
    if (rc < 0) return rc;
    if (!top_.IsNarrowable() || !pattern_.IsNarrowable()) return E_INVALIDARG;
    const std::string_view pattern(pattern_.CastToCharPtr());
    rc = walk_.Open(top_.CastToCharPtr(), pattern, recursive_);
    Count();
    return rc;
  }

  HRESULT Read() {
    if (pending_) return S_OK;
    const HRESULT rc = walk_.Next(entryFolder_, entryName_);
    Count();
    if (rc == S_OK) pending_ = true;
    return rc;
  }
  void Take() { pending_ = false; }

  // The entry's folder object is found once per folder, then each file in it as its child.
  // A step from the last level's object holds only while no path changed since it was found:
  // after a move, the object's parent need no longer be the folder above it in the walk.
  HRESULT Item(QorBaseUnknown*& item) {
    if (!level_ || entryFolder_ != levelFolder_) {
      const bool steady = level_ && levelAt_ == QorIAFileComponentImpl::pathsVersion;
      const HRESULT rc = steady && (StepDown() || StepUp()) ? S_OK : FindLevel();
      if (rc < 0) return rc;
    }
    QorUnicodeString name;
    if (name.BuildFromNarrow(entryName_.data(), entryName_.size()) < 0) return E_OUTOFMEMORY;
    if (!levelImpl_) return E_FAIL;
    const HRESULT rc = levelImpl_->GetChildObject(levelPath_, true, name, QorItemKind::File, item);
    return rc >= 0 && !item ? E_FAIL : rc;
  }
  QorItemKind Kind() const { return QorItemKind::File; }

 private:
  // The object of the entry's folder by its path from the top of the tree.
  HRESULT FindLevel() {
    SetLevel(nullptr);
    // Before the object: once there is one, levelFolder_ must name its folder.
    levelFolder_.assign(entryFolder_);
    QorUnicodeString below;
    if (below.BuildFromNarrow(entryFolder_.data(), entryFolder_.size()) < 0) return E_OUTOFMEMORY;
    levelPath_ =
        below.GetLengthInChar() == 0 ? top_ : QorIAFileComponentImpl::JoinChildPath(top_, below);
    QorIAFolderImpl* root = folder_->GetRootFolder();
    if (!root) return E_FAIL;
    QorIAFolder* level = nullptr;
    const HRESULT rc = root->GetFolderObject(levelPath_, level);
    if (rc < 0) return rc;
    SetLevel(level);
    return S_OK;
  }

  // When the entry's folder lies directly in the last one's, its object as that one's child,
  // so that a walk down a chain of folders takes a step per level, not a path from the top.
  // False when it does not, or the step fails (FindLevel then says why).
  bool StepDown() {
    if (!level_) return false;
    std::string_view piece = entryFolder_;
    if (!levelFolder_.empty()) {
      const std::size_t at = levelFolder_.size();
      if (entryFolder_.size() <= at + 1 || entryFolder_[at] != '/' ||
          entryFolder_.compare(0, at, levelFolder_) != 0)
        return false;
      piece.remove_prefix(at + 1);
    }
    QorUnicodeString name;
    if (!levelImpl_ || piece.empty() || piece.find('/') != std::string_view::npos ||
        name.BuildFromNarrow(piece.data(), piece.size()) < 0)
      return false;
    // The room first: once the level is the child, levelFolder_ must name the child's folder.
    levelFolder_.reserve(levelFolder_.size() + 1 + piece.size());
    QorBaseUnknown* below = nullptr;
    if (levelImpl_->GetChildObject(levelPath_, true, name, QorItemKind::Folder, below) < 0 ||
        !below)
      return false;
    SetLevel(static_cast<QorIAFolder*>(below));
    if (!levelFolder_.empty()) levelFolder_ += '/';
    levelFolder_.append(piece);
    return true;
  }

  // When the entry's folder holds the last one, its object as that one's parent, so that a
  // walk back up a chain takes a step per level too. False when it does not, or the step fails.
  bool StepUp() {
    if (!level_ || levelFolder_.size() <= entryFolder_.size()) return false;
    const std::size_t at = entryFolder_.size();
    if (at > 0 && (levelFolder_[at] != '/' || levelFolder_.compare(0, at, entryFolder_) != 0))
      return false;
    if (levelFolder_.find('/', at > 0 ? at + 1 : 0) != std::string::npos) return false;
    if (!levelImpl_ || levelImpl_->IsDeleted()) return false;
    QorAutoRelease<QorBaseUnknown> above(levelImpl_->GetParentComponent());
    QorIAFolderImpl* aboveImpl = above ? FolderOf(above.get()) : nullptr;
    // The top of the tree stands for no folder.
    if (!aboveImpl || aboveImpl->IsDeleted() || !aboveImpl->HasParent()) return false;
    QorIAFolder* folder = nullptr;
    if (above->QueryInterface(IID_QorIAFolder, reinterpret_cast<void**>(&folder)) < 0 || !folder)
      return false;
    SetLevel(folder);
    levelFolder_.resize(at);
    return true;
  }

  // Makes `folder` (a reference taken over) the level's object.
  void SetLevel(QorIAFolder* folder) {
    level_.reset(folder);
    levelImpl_ = folder ? FolderOf(folder) : nullptr;
    levelAt_ = QorIAFileComponentImpl::pathsVersion;
  }

  void Count() {
    if (skipped_) *skipped_ = walk_.SkippedFolders();
  }

  QorIAFolderImpl* folder_;  // held by the enumerator
  QorUnicodeString pattern_;
  bool recursive_;
  std::int32_t* skipped_;  // where the walk's count of folders passed by goes, if anywhere
  QorFileTreeWalk walk_;
  QorUnicodeString top_;
  std::string_view entryFolder_;
  std::string_view entryName_;
  std::string levelFolder_;     // the entries' folder that level_ is the object of
  QorUnicodeString levelPath_;  // level_'s path where FindLevel found it (the steps down keep it)
  QorAutoRelease<QorIAFolder> level_;
  QorIAFolderImpl* levelImpl_ = nullptr;  // level_'s object
  std::uint64_t levelAt_ = 0;             // the pathsVersion when level_ was found
  bool pending_ = false;
};

// Enumerates the objects of a Source (QorFolderChildListing or QorFolderFileSearch) as it
// reads it: each Next reads on to the next entries and hands out their cached objects, so
// that a walk of any size holds no more than what its caller keeps and a few objects read
// ahead. Those are read in a run of their own (the directory's entries and the lookups of
// their objects together, not each between the caller's calls to the system). An entry whose
// object cannot be had fails the Next that reaches it and is handed out by the next one. It
// holds the folder, and `keep` (the collection whose count the source writes to) when there
// is one.
template <class Source>
class QorChildEnumerator final : public IEnumVARIANT {
 public:
  QorChildEnumerator(QorIAFolderImpl* folder, QorBaseUnknown* keep, const Source& source)
      : folder_(folder), keep_(keep), source_(source) {
    folder_->AddRef();
    if (keep_) keep_->AddRef();
  }
  ~QorChildEnumerator() override {
    DropAhead();
    folder_->Release();
    if (keep_) keep_->Release();
  }
  QorChildEnumerator(const QorChildEnumerator&) = delete;
  QorChildEnumerator& operator=(const QorChildEnumerator&) = delete;

  HRESULT Open() {
    DropAhead();
    position_ = 0;
    end_ = S_OK;
    return QorCatchOutOfMemory([&] { return source_.Open(); });
  }

  HRESULT Next(ULONG count, VARIANT* out, ULONG* fetched) override {
    if (fetched) *fetched = 0;
    if (count > 0 && !out) return E_POINTER;
    // A folder deleted meanwhile lists nothing more.
    if (folder_->IsDeleted()) {
      DropAhead();
      return QorIAFileComponentImpl::DeletedFailure();
    }
    ULONG given = 0;
    HRESULT rc = S_OK;
    while (given < count) {
      if (marksAt_ != QorIAFileComponentImpl::deletedMarks) DropDeletedAhead();
      if (aheadAt_ == aheadCount_ && (rc = ReadAhead()) != S_OK) break;
      QorBaseUnknown* item = ahead_[aheadAt_++];
      ++position_;
      VARIANT& value = out[given++];
      value.vt = VT_DISPATCH;
      value.pdispVal = source_.Kind() == QorItemKind::File
                           ? static_cast<QorBaseDispatch*>(static_cast<QorIAFile*>(item))
                           : static_cast<QorBaseDispatch*>(static_cast<QorIAFolder*>(item));
    }
    if (rc < 0) {
      // Nothing of a failed call is handed out.
      for (ULONG i = 0; i < given; ++i) QorVariantClear(out[i]);
      return rc;
    }
    if (fetched) *fetched = given;
    return given == count ? S_OK : S_FALSE;
  }

  HRESULT Skip(ULONG count) override {
    return QorCatchOutOfMemory([&] {
      for (ULONG i = 0; i < count; ++i) {
        // What Next would not hand out is not passed by either.
        if (marksAt_ != QorIAFileComponentImpl::deletedMarks) DropDeletedAhead();
        if (aheadAt_ < aheadCount_) {
          ahead_[aheadAt_++]->Release();
        } else {
          HRESULT rc = TakeEnd();
          if (rc == S_OK) rc = source_.Read();
          if (rc != S_OK) return rc;
          source_.Take();
        }
        ++position_;
      }
      return S_OK;
    });
  }

  HRESULT Reset() override { return Open(); }

  HRESULT Clone(IEnumVARIANT** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    auto* copy = new QorChildEnumerator(folder_, keep_, source_);
    if (!copy) return E_OUTOFMEMORY;
    HRESULT rc = copy->Open();
    if (rc >= 0 && position_ > 0) rc = copy->Skip(position_);
    if (rc != S_OK) {
      copy->Release();
      return rc < 0 ? rc : E_FAIL;
    }
    *out = copy;
    return S_OK;
  }

  // A new enumerator, opened, as `out`.
  static HRESULT Make(QorIAFolderImpl* folder, QorBaseUnknown* keep, const Source& source,
                      IEnumVARIANT*& out) {
    out = nullptr;
    auto* enumerator = new QorChildEnumerator(folder, keep, source);
    if (!enumerator) return E_OUTOFMEMORY;
    const HRESULT rc = enumerator->Open();
    if (rc < 0) {
      enumerator->Release();
      return rc;
    }
    out = enumerator;
    return S_OK;
  }

 private:
  // How many objects a run reads ahead.
  static constexpr int kAhead = 32;

  // Reads the next run of objects into an empty run: S_OK with at least one, else the end
  // (S_FALSE) or the failure met at the run's first entry. A failure past the first entry
  // ends the run early, the entry left pending for the next run.
  HRESULT ReadAhead() {
    aheadAt_ = aheadCount_ = 0;
    marksAt_ = QorIAFileComponentImpl::deletedMarks;
    if (const HRESULT ended = TakeEnd(); ended != S_OK) return ended;
    return QorCatchOutOfMemory([&] {
      while (aheadCount_ < kAhead) {
        HRESULT step = source_.Read();
        if (step == S_OK) {
          QorBaseUnknown* item = nullptr;
          step = source_.Item(item);
          if (step >= 0) {
            source_.Take();
            ahead_[aheadCount_++] = item;
            continue;
          }
        } else if (step < 0 && aheadCount_ > 0) {
          // The source's own failure, which a source that stops gives once: it fails the Next
          // after this run's objects, as it would have failed the one that reached it.
          end_ = step;
        }
        return aheadCount_ > 0 ? S_OK : step;
      }
      return S_OK;
    });
  }

  // Lets go of the objects read ahead that were deleted since: like entries gone before the
  // listing reached them, they are not handed out.
  void DropDeletedAhead() {
    int kept = aheadAt_;
    for (int i = aheadAt_; i < aheadCount_; ++i) {
      QorIAFileComponentImpl* item = QorFileComponentOf(ahead_[i]);
      if (item && item->IsDeleted())
        ahead_[i]->Release();
      else
        ahead_[kept++] = ahead_[i];
    }
    aheadCount_ = kept;
    marksAt_ = QorIAFileComponentImpl::deletedMarks;
  }

  // The failure that ended the source after the run read before it, once (S_OK: none).
  HRESULT TakeEnd() {
    const HRESULT rc = end_;
    end_ = S_OK;
    return rc;
  }

  void DropAhead() {
    while (aheadAt_ < aheadCount_) ahead_[aheadAt_++]->Release();
    aheadAt_ = aheadCount_ = 0;
  }

  QorIAFolderImpl* folder_;
  QorBaseUnknown* keep_;
  Source source_;
  ULONG position_ = 0;                  // objects handed out or skipped since the start
  QorBaseUnknown* ahead_[kAhead] = {};  // objects read ahead, with a reference each
  int aheadAt_ = 0;                     // the next of them to hand out
  int aheadCount_ = 0;
  std::uint64_t marksAt_ = 0;  // the deleted marks counted when the run was read
  HRESULT end_ = S_OK;         // the source's failure met past the run read ahead
};

HRESULT QorIAFolderImpl::NewChildEnumerator(QorItemKind kind, IEnumVARIANT*& out) {
  return QorChildEnumerator<QorFolderChildListing>::Make(this, nullptr,
                                                         QorFolderChildListing(this, kind), out);
}

HRESULT QorIAFolderImpl::NewSearchEnumerator(const QorUnicodeString& pattern, bool recursive,
                                             QorBaseUnknown* keep, std::int32_t* skipped,
                                             IEnumVARIANT*& out) {
  return QorChildEnumerator<QorFolderFileSearch>::Make(
      this, keep, QorFolderFileSearch(this, pattern, recursive, skipped), out);
}

HRESULT QorIAFolderImpl::SearchFiles(const QorUnicodeString& pattern, bool recursive,
                                     std::int32_t index, std::int32_t& count, std::int32_t& skipped,
                                     QorBaseUnknown*& out) {
  out = nullptr;
  count = 0;
  return QorCatchOutOfMemory([&] {
    QorFolderFileSearch search(this, pattern, recursive, &skipped);
    HRESULT rc = search.Open();
    if (rc < 0) return rc;
    while ((rc = search.Read()) == S_OK) {
      search.Take();
      if (++count == index) return search.Item(out);
    }
    if (rc < 0) return rc;
    if (index <= 0) return S_OK;
    char reason[64];
    std::snprintf(reason, sizeof reason, "it holds %d item%s, from position 1", count,
                  count == 1 ? "" : "s");
    return QorFail(E_FAIL, reason);
  });
}

bool QorIAFolderImpl::IsInPlace(const QorUnicodeString& folderPath) {
  QorIAFolderImpl* top = GetRootFolder();
  QorIAFolderImpl* found = nullptr;
  return top && top->LocateFolder(folderPath, false, found) >= 0 && found == this;
}

HRESULT QorIAFolderImpl::GetChildObject(const QorUnicodeString& folderPath, bool inPlace,
                                        const QorUnicodeString& entryName, QorItemKind kind,
                                        QorBaseUnknown*& out) {
  out = nullptr;
  if (!inPlace) {
    // The object of the entry's path, wherever the tree files it.
    QorIAFolderImpl* top = GetRootFolder();
    if (!top) return E_FAIL;
    const QorUnicodeString path = JoinChildPath(folderPath, entryName);
    HRESULT rc;
    if (kind == QorItemKind::File) {
      QorIAFile* file = nullptr;
      rc = top->GetFileObject(path, file);
      out = file;
    } else {
      QorIAFolder* folder = nullptr;
      rc = top->GetFolderObject(path, folder);
      out = folder;
    }
    return rc;
  }
  // This folder is the tree's object of its path: the entry's object is its child.
  if (kind == QorItemKind::File)
    return HandOutChild<QorIAFileImpl>(this, fileCache, entryName, IID_QorIAFile, out);
  return HandOutChild<QorIAFolderImpl>(this, subFolderCache, entryName, IID_QorIAFolder, out);
}

namespace {
// Takes `child` out of `cache` and drops the reference the cache held.
void DropChild(QorSysSimpleHashTable* cache, QorBaseUnknown* child) {
  cache->Remove(child);
  if (QorIAFileComponentImpl* component = QorFileComponentOf(child)) component->SetCached(false);
  child->Release();
}
}  // namespace

HRESULT QorIAFolderImpl::MarkDeleted() {
  if (deleted) return DeletedFailure();
  // The walk of the subtree keeps its folders by plain pointer.
  QorUnheldTrimPause pause;
  SetDeletedMark();
  // A folder that still hangs in the tree takes its cached subtree with it, depth-first,
  // files first; each folder leaves its cache once nothing is left below it. The way back
  // up is kept in the folders, not on the stack.
  if (QorAutoRelease<QorBaseUnknown> parentObject(GetParentComponent()); parentObject) {
    walkFrom_ = nullptr;
    QorIAFolderImpl* current = this;
    for (;;) {
      while (current->fileCache && current->fileCache->Size() > 0) {
        auto* child = static_cast<QorBaseUnknown*>(current->fileCache->Get(0));
        if (auto* file = dynamic_cast<QorIAFileImpl*>(child); !file || file->MarkDeleted() < 0)
          DropChild(current->fileCache, child);
      }
      QorSysSimpleHashTable* folders = current->subFolderCache;
      if (folders && folders->Size() > 0) {
        auto* child = static_cast<QorBaseUnknown*>(folders->Get(0));
        auto* folder = dynamic_cast<QorIAFolderImpl*>(child);
        if (!folder || folder->deleted) {
          DropChild(folders, child);
          continue;
        }
        folder->SetDeletedMark();
        folder->walkFrom_ = current;
        current = folder;
        continue;
      }
      if (current == this) break;
      auto* above = current->walkFrom_;
      // Fails only without a cache to leave, so the object is still there to drop.
      if (current->LeaveParentCache(QorItemKind::Folder) < 0 && above->subFolderCache)
        DropChild(above->subFolderCache, static_cast<QorBaseUnknown*>(current));
      current = above;
    }
  }
  return LeaveParentCache(QorItemKind::Folder);
}

namespace {
// True only when the item's file is known to be gone: an item whose path cannot be built is
// left as it is.
bool IsGoneFromDisk(const QorIAFileComponentImpl& item) {
  QorUnicodeString path;
  return item.GetFullPath(path) >= 0 && _QorFileAccess(path, 0, 0) == E_FILE_NOT_FOUND;
}
}  // namespace

void QorIAFolderImpl::MarkGoneParts() {
  if (deleted) return;
  QorUnheldTrimPause pause;
  if (IsGoneFromDisk(*this)) {
    MarkDeleted();
    return;
  }
  // Files first, then folders, each folder's subtree as it comes; the way back up is kept in
  // the folders, not on the stack. A child that left a cache has its place taken by the
  // last one, so the place is looked at again.
  EnterWalk(nullptr);
  QorIAFolderImpl* current = this;
  while (current) {
    QorSysSimpleHashTable* cache = current->WalkCache();
    if (cache && current->walkNext_ < cache->Size()) {
      const int size = cache->Size();
      auto* element = static_cast<QorBaseUnknown*>(cache->Get(current->walkNext_));
      if (auto* folder = dynamic_cast<QorIAFolderImpl*>(element)) {
        if (!folder->deleted && IsGoneFromDisk(*folder)) {
          folder->MarkDeleted();
        } else if (!folder->deleted) {
          current->walkSize_ = size;
          folder->EnterWalk(current);
          current = folder;
          continue;
        }
      } else if (auto* file = dynamic_cast<QorIAFileImpl*>(element);
                 file && IsGoneFromDisk(*file)) {
        file->MarkDeleted();
      }
      if (cache->Size() == size) ++current->walkNext_;
      continue;
    }
    if (current->WalkToFolders()) continue;
    if (current == this) break;
    // Back in the folder above, whose sub-folder cache this one is still in.
    current = current->walkFrom_;
    if (current->subFolderCache->Size() == current->walkSize_) ++current->walkNext_;
  }
}

HRESULT QorIAFolderImpl::get_Files(QorIAFiles*& out) {
  out = nullptr;
  if (deleted) return DeletedFailure();
  auto* files = new QorIAFilesImpl(this);
  if (!files) return E_OUTOFMEMORY;
  HRESULT rc = files->QueryInterface(IID_QorIAFiles, reinterpret_cast<void**>(&out));
  files->Release();
  return rc;
}

HRESULT QorIAFolderImpl::FindFiles(const BSTR& patternText, VARIANT_BOOL recursive,
                                   QorIAFiles*& out) {
  out = nullptr;
  if (deleted) return DeletedFailure();
  return QorCatchOutOfMemory([&] {
    QorUnicodeString pattern;
    HRESULT rc = pattern.BuildFromBSTR(patternText);
    if (rc < 0) return rc;
    if (pattern.HasEmbeddedNul() || !pattern.IsNarrowable())
      return QorFail(E_INVALIDARG, "a pattern without a narrow form", pattern);
    auto* files = new QorIAFilesImpl(this);
    if (!files) return E_OUTOFMEMORY;
    files->SetSearch(pattern, recursive != VARIANT_FALSE);
    rc = files->QueryInterface(IID_QorIAFiles, reinterpret_cast<void**>(&out));
    files->Release();
    return rc;
  });
}

HRESULT QorIAFolderImpl::get_SubFolders(QorIAFolders*& out) {
  out = nullptr;
  if (deleted) return DeletedFailure();
  auto* folders = new QorIAFoldersImpl(this);
  if (!folders) return E_OUTOFMEMORY;
  HRESULT rc = folders->QueryInterface(IID_QorIAFolders, reinterpret_cast<void**>(&out));
  folders->Release();
  return rc;
}

HRESULT QorIAFolderImpl::get_Size(std::int64_t& out) {
  return OnFullPath([&](const QorUnicodeString& path) {
    QorTreeSummary summary;
    const HRESULT rc = QorSummarizeTree(path.CastToCharPtr(), summary);
    if (rc < 0) return rc;
    if (summary.bytes > static_cast<std::uint64_t>(INT64_MAX))
      return QorFail(E_ARITHMETIC_OVERFLOW, "more bytes than a 64-bit integer holds", path);
    out = static_cast<std::int64_t>(summary.bytes);
    return S_OK;
  });
}

HRESULT QorIAFolderImpl::get_IsRootFolder(VARIANT_BOOL& out) {
  return OnFullPath([&](const QorUnicodeString& path) {
    // A root is its own directory part, with nothing after it.
    QorUnicodeString directory;
    QorUnicodeString last;
    const HRESULT rc = QorSplitPath(path, directory, &last);
    if (rc < 0) return rc;
    out = last.GetLengthInChar() == 0 ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  });
}

HRESULT QorIAFolderImpl::Copy(const BSTR& destination, VARIANT_BOOL /*overwrite*/) {
  return OnRootWithOwnPath([&](QorIAFileSystemImpl& root, const BSTR& path) {
    return root.CopyFolder(path, destination);
  });
}

HRESULT QorIAFolderImpl::Delete() {
  return OnRootWithOwnPath(
      [](QorIAFileSystemImpl& root, const BSTR& path) { return root.DeleteFolder(path); });
}
