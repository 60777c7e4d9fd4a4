// The root of the file-system object model: path questions, existence tests, copying,
// creating and deleting of files and folders, and the folder and file objects of the one
// tree whose top folder "ROOT" this class owns. One live instance per process, made by
// CreateFileSystem and alive while some client holds one of its interfaces.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "QorBaseObject.h"
#include "QorIAFile.h"
#include "QorIAFileSystem.h"
#include "QorIAFolder.h"
#include "QorItemKind.h"
#include "ZandrelClassMembers.h"
#include "ZandrelExport.h"

class QorIAFolderImpl;

class ZANDREL_API QorIAFileSystemImpl : public QorBaseObject {
  ZANDREL_DECLARE_CLASS_MEMBERS(QorIAFileSystemImpl)

 public:
  QorIAFileSystemImpl(const QorIAFileSystemImpl& other);
  QorIAFileSystemImpl& operator=(QorIAFileSystemImpl& other);
  ~QorIAFileSystemImpl() override;

  // The application object, as get_Application gives it.
  HRESULT get_Parent(QorBaseDispatch*& out) override;

  virtual HRESULT GetFolder(const BSTR& path, QorIAFolder*& out);
  virtual HRESULT CopyFolder(const BSTR& source, const BSTR& destination);
  // An existing folder is handed out, not an error.
  virtual HRESULT CreateFolder(const BSTR& path, QorIAFolder*& out);
  // Removes the whole tree below the folder, then marks its cached objects deleted.
  virtual HRESULT DeleteFolder(const BSTR& path);
  virtual HRESULT FolderExists(const BSTR& path, VARIANT_BOOL& exists);
  virtual HRESULT GetFile(const BSTR& path, QorIAFile*& out);
  virtual HRESULT CopyFileW(const BSTR& source, const BSTR& destination, VARIANT_BOOL overwrite);
  virtual HRESULT CreateFileW(const BSTR& path, VARIANT_BOOL overwrite, QorIAFile*& out);
  virtual HRESULT DeleteFileW(const BSTR& path);
  virtual HRESULT FileExists(const BSTR& path, VARIANT_BOOL& exists);
  virtual HRESULT get_TemporaryDirectory(QorIAFolder*& out);
  virtual HRESULT get_PathSeparator(BSTR& out);
  virtual HRESULT get_FileSeparator(BSTR& out);
  virtual HRESULT ConcatenatePaths(const BSTR& first, const BSTR& second, BSTR& out);
  // A stream on the file at `path`, in a mode of OpenAsTextStream; `create` false fails on a
  // missing file, true makes it. UTF-8, or the encoding named (for reading also "auto").
  virtual HRESULT OpenTextFile(const BSTR& path, const BSTR& mode, VARIANT_BOOL create,
                               QorIATextStream*& out);
  virtual HRESULT OpenTextFileWithEncoding(const BSTR& path, const BSTR& mode, VARIANT_BOOL create,
                                           const BSTR& encoding, QorIATextStream*& out);
  // A stream writing the file at `path`, made (or, with `overwrite`, emptied) by the open.
  virtual HRESULT CreateTextFile(const BSTR& path, VARIANT_BOOL overwrite, QorIATextStream*& out);
  virtual HRESULT CreateTextFileWithEncoding(const BSTR& path, VARIANT_BOOL overwrite,
                                             const BSTR& encoding, QorIATextStream*& out);

  // The pieces of a path as text (QorPathPieces); no disk is asked.
  HRESULT GetFileName(const BSTR& path, BSTR& out);
  HRESULT GetBaseName(const BSTR& path, BSTR& out);
  HRESULT GetExtensionName(const BSTR& path, BSTR& out);
  HRESULT GetParentFolderName(const BSTR& path, BSTR& out);
  // The absolute spelling under which the tree files the object of `path`, which need not
  // exist; the current directory for "".
  HRESULT GetAbsolutePathName(const BSTR& path, BSTR& out);
  // Joins with a separator only where neither part has one; rewrites nothing.
  HRESULT BuildPath(const BSTR& path, const BSTR& name, BSTR& out);
  // A fresh random file name, not a path.
  HRESULT GetTempName(BSTR& out);
  // Moves or renames by path and never replaces an existing item: `destination` is the new
  // path, or a folder to move into when it is an existing folder or ends in a separator.
  // Across file systems by copy, check and delete (QorMoveItem). A cached object of the
  // source keeps its identity and answers its new path.
  HRESULT MoveFile(const BSTR& source, const BSTR& destination);
  HRESULT MoveFolder(const BSTR& source, const BSTR& destination);
  // Makes every missing folder of `path` and hands out the last; an existing one is no error.
  HRESULT CreateFolders(const BSTR& path, QorIAFolder*& out);
  // Bytes of the file system that holds `path`: free to this process, and in all.
  HRESULT AvailableSpace(const BSTR& path, std::int64_t& bytes);
  HRESULT TotalSpace(const BSTR& path, std::int64_t& bytes);

  // The root's QorIAFileSystem interface with a new reference; made on first use.
  static HRESULT CreateFileSystem(QorIAFileSystem*& out);
  // Runs `work` on the live root (made when there is none, and held while `work` runs), for
  // the objects' own copies and deletes, which are the root's on their own path.
  static HRESULT WithRoot(const std::function<HRESULT(QorIAFileSystemImpl& root)>& work);

 protected:
  // The class's own state, reachable by a derived class so that tests can watch it.
  // Registered to run at process end: lets go of the class's reference on the top folder.
  static int _Cleanup(int);
  // The live instance, not counted; cleared by its destructor.
  static QorIAFileSystemImpl* _fileSystemImpl;
  // The top folder of the tree; the class owns one reference, released by _Cleanup.
  static QorIAFolderImpl* _globalRootFolderImpl;

 private:
  QorIAFileSystemImpl();

  // E_FAIL, with the reason, unless the existence test of FileExists (for a file, else of
  // FolderExists) succeeds and answers `wanted`.
  HRESULT Require(const QorUnicodeString& path, QorItemKind kind, bool wanted);
  // FileExists or FolderExists, as `kind` says.
  HRESULT OwnExists(const BSTR& path, QorItemKind kind, VARIANT_BOOL& exists);
  HRESULT Exists(const BSTR& path, QorItemKind kind, VARIANT_BOOL& exists);
  // `why`, when given, says why the answer is no ("no such file or folder").
  HRESULT ExistsAt(const QorUnicodeString& path, QorItemKind kind, VARIANT_BOOL& exists,
                   const char** why = nullptr);
  // CopyFolder and CopyFileW: both paths read; the source must exist as `kind` and the
  // destination must not be of the other kind (it is the copy's path, never a folder to copy
  // into).
  HRESULT ReadCopyPaths(const BSTR& sourceText, const BSTR& destinationText, QorItemKind kind,
                        QorUnicodeString& source, QorUnicodeString& destination);
  // CreateFolder and CreateFileW: the path read, checked not to be of the other kind, and
  // whether it exists as `kind`.
  HRESULT ReadNewPath(const BSTR& pathText, QorItemKind kind, QorUnicodeString& path,
                      VARIANT_BOOL& exists);
  // The path read, checked to exist as `kind`, and its absolute spelling for the tree.
  HRESULT ReadExisting(const BSTR& pathText, QorItemKind kind, QorUnicodeString& path,
                       QorUnicodeString& treePath);
  // The object of the path from the tree, with a new reference.
  HRESULT HandOut(const QorUnicodeString& path, QorIAFolder*& out);
  // A stream on the file at `pathText`, opened with the system library's `openMode`.
  HRESULT OpenText(const BSTR& pathText, const char* openMode, const BSTR& encodingName,
                   QorIATextStream*& out);
  HRESULT HandOut(const QorUnicodeString& path, QorIAFile*& out);
  // GetFolder and GetFile: the object of a path where the own test finds that kind.
  template <class Item>
  HRESULT HandOutExisting(const BSTR& path, QorItemKind kind, Item*& out);
  // DeleteFolder and DeleteFileW: removes what the own test finds of that kind and marks its
  // cached object (an Item) deleted.
  template <class Item>
  HRESULT DeleteExisting(const BSTR& path, QorItemKind kind);
  // A piece of the path `text` (one of QorPathPieces' operations) as a new string.
  HRESULT PathPiece(const BSTR& text, std::u16string_view (*piece)(std::u16string_view, char16_t),
                    BSTR& out);

  HRESULT MoveByPath(const BSTR& source, const BSTR& destination, QorItemKind kind);
  HRESULT Space(const BSTR& path, bool available, std::int64_t& bytes);

  // The top folder; this instance holds one reference on it.
  QorIAFolderImpl* _rootFolderImpl = nullptr;
};
