/*
 * Turns system error numbers into HRESULT codes, and HRESULT codes into short English texts. The
 * two steps are independent and meet only in the codes: ELOOP becomes E_CANT_RESOLVE_FILENAME,
 * whose text is "too many symbolic links". Each code the errno switch can return has a row in the
 * message table, so a case with a new code needs a new row too, or its text falls back to "unknown
 * error".
 */
#include "QorResult.h"

#include <cerrno>

#include "QorSettingServices.h"

// The number comes in as an argument and errno itself is not read, so a caller must take errno
// before another call changes it. Call this only after a failure: 0 matches no case and gives
// E_FAIL, not S_OK.
HRESULT QorResultFromErrno(int error) {
  switch (error) {
    // ENOENT also stands for a missing folder in the middle of a path, so E_FILE_NOT_FOUND does
    // not prove that the folder exists.
    case ENOENT:
      return E_FILE_NOT_FOUND;
    case ENOTDIR:
      return E_PATH_NOT_FOUND;
    // The limits of the process and of the whole system give one code; a caller cannot tell them
    // apart afterwards.
    case EMFILE:
    case ENFILE:
      return E_TOO_MANY_OPEN_FILES;
    case EACCES:
    case EPERM:
      return E_ACCESSDENIED;
    case EBADF:
      return E_HANDLE;
    case ENOMEM:
      return E_OUTOFMEMORY;
    case EXDEV:
      return E_NOT_SAME_DEVICE;
    case EROFS:
      return E_WRITE_PROTECT;
    case ETXTBSY:
      return E_SHARING_VIOLATION;
    case ENOSYS:
    case EOPNOTSUPP:
#if EOPNOTSUPP != ENOTSUP
    // Where both names have one value, as on Linux, a second label would be a duplicate case and
    // would not compile.
    case ENOTSUP:
#endif
      return E_NOT_SUPPORTED;
    case EEXIST:
      return E_FILE_EXISTS;
    case EINVAL:
      return E_INVALIDARG;
    case EFAULT:
      return E_POINTER;
    case EPIPE:
      return E_BROKEN_PIPE;
    case ENOSPC:
    case EDQUOT:
      return E_DISK_FULL;
    case ENOTEMPTY:
      return E_DIR_NOT_EMPTY;
    case EBUSY:
      return E_BUSY;
    case EFBIG:
      return E_FILE_TOO_LARGE;
    case ENAMETOOLONG:
      return E_FILENAME_EXCED_RANGE;
    case EISDIR:
      return E_DIRECTORY;
    case EOVERFLOW:
      return E_ARITHMETIC_OVERFLOW;
    case ELOOP:
      return E_CANT_RESOLVE_FILENAME;
    case EIO:
      return E_IO_DEVICE;
    default:
      return E_FAIL;
  }
}

namespace {

struct ResultMessage {
  HRESULT code;
  const char* text;
};

// Searched from the top, so the order of rows matters only if two codes share a value; then the
// first text wins.
constexpr ResultMessage kMessages[] = {
    {S_OK, "success"},
    {S_FALSE, "success, condition false"},
    {E_NOTIMPL, "not implemented"},
    {E_NOINTERFACE, "no such interface"},
    {E_POINTER, "invalid pointer"},
    {E_FAIL, "unspecified failure"},
    {E_UNEXPECTED, "unexpected failure"},
    {E_FILE_NOT_FOUND, "file not found"},
    {E_PATH_NOT_FOUND, "path not found"},
    {E_TOO_MANY_OPEN_FILES, "too many open files"},
    {E_ACCESSDENIED, "access denied"},
    {E_HANDLE, "invalid handle"},
    {E_OUTOFMEMORY, "out of memory"},
    {E_NOT_SAME_DEVICE, "not the same device"},
    {E_WRITE_PROTECT, "write protected"},
    {E_WRITE_FAULT, "write fault"},
    {E_READ_FAULT, "read fault"},
    {E_SHARING_VIOLATION, "sharing violation"},
    {E_HANDLE_EOF, "end of file"},
    {E_NOT_SUPPORTED, "not supported"},
    {E_FILE_EXISTS, "file exists"},
    {E_INVALIDARG, "invalid argument"},
    {E_BROKEN_PIPE, "broken pipe"},
    {E_DISK_FULL, "disk full"},
    {E_INVALID_NAME, "invalid name"},
    {E_DIR_NOT_EMPTY, "directory not empty"},
    {E_BUSY, "resource busy"},
    {E_ALREADY_EXISTS, "already exists"},
    {E_BAD_FILE_TYPE, "not a file that can be opened"},
    {E_FILE_TOO_LARGE, "file too large"},
    {E_FILENAME_EXCED_RANGE, "name too long"},
    {E_DIRECTORY, "is a directory"},
    {E_ARITHMETIC_OVERFLOW, "value too large"},
    {E_CANT_RESOLVE_FILENAME, "too many symbolic links"},
    {E_NOT_A_REPARSE_POINT, "not a reparse point"},
    {E_IO_DEVICE, "input/output error"},
    {E_FILE_INVALID, "changed by another process meanwhile"},
    {E_ELEMENT_NOT_FOUND, "not found"},
    {E_FILE_CORRUPT, "file damaged"},
    {DISP_E_UNKNOWNINTERFACE, "unknown interface"},
    {DISP_E_MEMBERNOTFOUND, "member not found"},
    {DISP_E_PARAMNOTFOUND, "parameter not found"},
    {DISP_E_TYPEMISMATCH, "type mismatch"},
    {DISP_E_UNKNOWNNAME, "unknown name"},
    {DISP_E_NONAMEDARGS, "no named arguments"},
    {DISP_E_BADVARTYPE, "bad variant type"},
    {DISP_E_EXCEPTION, "exception occurred"},
    {DISP_E_OVERFLOW, "out of present range"},
    {DISP_E_BADINDEX, "invalid index"},
    {DISP_E_BADPARAMCOUNT, "invalid number of parameters"},
    {DISP_E_PARAMNOTOPTIONAL, "parameter not optional"},
    {TYPE_E_ELEMENTNOTFOUND, "element not found"},
    {REGDB_E_CLASSNOTREG, "class not registered"},
};

}  // namespace

// The result is never null and points to a string literal, so callers need not copy or free it.
const char* QorResultMessage(HRESULT rc) {
  for (const ResultMessage& message : kMessages) {
    if (message.code == rc) {
      return message.text;
    }
  }
  return "unknown error";
}
