/*
 * Checks the names, keys and values of a setting repository, and reads and rewrites its GLib key
 * file. Locate has to succeed first, because Read and Write find the file through the fields it
 * sets. Both run ReadInto, which loads the bytes, parses them and adds the path to a failure's
 * description. Write does so inside the callback of QorUpdateFileContents, then merges the changes
 * and hands back the new text.
 */
#include "QorSettingFile.h"

#include <glib.h>

#include <memory>
#include <new>

#include "QorErrorDescription.h"
#include "QorFileContents.h"

namespace {

constexpr const char* kGroup = "Settings";
constexpr std::size_t kLongestName = 255;  // one file-name component on Linux

// Lets KeyFile release the GLib object on each way out, including a bad_alloc thrown while the
// maps or strings grow.
struct KeyFileFree {
  void operator()(GKeyFile* file) const { g_key_file_free(file); }
};
using KeyFile = std::unique_ptr<GKeyFile, KeyFileFree>;

bool IsUtf8(std::string_view text) {
  // With an explicit length a NUL counts as invalid too.
  return g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr);
}

// The values of [Settings] in `contents`; E_FILE_CORRUPT with the reason in `why`.
HRESULT Parse(const std::string& contents, GKeyFile* file, QorSettingFile::Values& values,
              std::string& why) {
  // Looked for before parsing, because GLib hands values back as C strings, which would end at the
  // NUL.
  if (contents.find('\0') != std::string::npos) {
    why = "holds a NUL byte";
    return E_FILE_CORRUPT;
  }
  GError* error = nullptr;
  // Empty contents, which Load also gives for a missing file, skip the parser: `file` stays new,
  // the group test below fails and the result is S_OK with no values. The two flags keep comments
  // and translated keys in `file`, since Write turns that same object back into text.
  if (!contents.empty() &&
      !g_key_file_load_from_data(
          file, contents.data(), contents.size(),
          static_cast<GKeyFileFlags>(G_KEY_FILE_KEEP_COMMENTS | G_KEY_FILE_KEEP_TRANSLATIONS),
          &error)) {
    why = error && error->message && *error->message ? error->message : "not a key file";
    g_clear_error(&error);
    return E_FILE_CORRUPT;
  }
  if (!g_key_file_has_group(file, kGroup)) return S_OK;
  gsize count = 0;
  gchar** keys = g_key_file_get_keys(file, kGroup, &count, nullptr);
  HRESULT rc = S_OK;
  for (gsize i = 0; i < count && rc >= 0; ++i) {
    gchar* value = g_key_file_get_string(file, kGroup, keys[i], &error);
    if (!value || error) {  // a bad escape gives a value and an error
      g_free(value);
      why = error && error->message ? error->message : "a value cannot be read";
      g_clear_error(&error);
      rc = E_FILE_CORRUPT;
      break;
    }
    // Caught inside the loop, so that `value` and `keys`, which GLib allocated, are still freed;
    // the loop condition then ends the loop on the failed `rc`.
    try {
      values[keys[i]] = value;
    } catch (const std::bad_alloc&) {
      rc = E_OUTOFMEMORY;
    }
    g_free(value);
  }
  g_strfreev(keys);
  return rc;
}

}  // namespace

HRESULT QorSettingFile::CheckName(const char* name) {
  if (!name) return E_INVALIDARG;
  const std::string_view text(name);
  // The length counts bytes, not characters: 128 two-byte letters make 256 bytes and are refused.
  // The UTF-8 test has to pass before the loop below, whose GLib calls expect valid text.
  if (text.empty() || text.size() > kLongestName || text.front() == '.' || !IsUtf8(text))
    return QorFail(
        E_INVALIDARG,
        "a repository's name is UTF-8, not empty, not too long and does not start with .", name);
  for (const char* p = name; *p; p = g_utf8_next_char(p)) {
    const gunichar c = g_utf8_get_char(p);
    // A slash is not among the accepted characters, so a name cannot lead out of the folder.
    if (!g_unichar_isalpha(c) && !g_unichar_isdigit(c) && c != '_' && c != '-' && c != '.')
      return QorFail(E_INVALIDARG, "a repository's name holds letters, digits, _, - and . only",
                     name);
  }
  return S_OK;
}

HRESULT QorSettingFile::CheckKey(std::string_view key) {
  if (key.empty() || !IsUtf8(key) || key.front() == '#' || key.front() == ' ' || key.back() == ' ')
    return QorFail(E_INVALIDARG,
                   "a key is UTF-8, not empty, starts with neither # nor a space and ends with no "
                   "space");
  const char* end = key.data() + key.size();
  // Bounded by `end`, as a string_view need not end with a NUL.
  for (const char* p = key.data(); p < end; p = g_utf8_next_char(p)) {
    const gunichar c = g_utf8_get_char(p);
    // The key a=b with the value 1 would be written as a=b=1 and read back as the key a with the
    // value b=1. Brackets would mark a translation, and a newline would split the line.
    if (c == '=' || c == '[' || c == ']' || g_unichar_iscntrl(c))
      return QorFail(E_INVALIDARG, "a key holds no =, [, ] or control character");
  }
  return S_OK;
}

HRESULT QorSettingFile::CheckValue(std::string_view value) {
  return IsUtf8(value) ? S_OK : E_INVALIDARG;
}

HRESULT QorSettingFile::Locate(const char* name) {
  HRESULT rc = CheckName(name);
  if (rc < 0) return rc;
  try {
    std::string folder;
    // Fetched into a local, so that a failure here leaves the three fields as they were.
    rc = QorUserConfigFolder(folder);
    if (rc < 0) return rc;
    folder_ = folder + "/zandrel";
    name_ = name;
    path_ = folder_ + "/" + name_;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT QorSettingFile::Describe(HRESULT rc, const char* what) const {
  return QorFail(rc, what, path_.c_str());
}

HRESULT QorSettingFile::Load(std::string& contents) const {
  const HRESULT rc = QorReadFileContents(path_.c_str(), contents);
  if (rc == E_FILE_NOT_FOUND) {
    contents.clear();  // a repository never committed
    return S_OK;
  }
  if (rc == E_BAD_FILE_TYPE)
    return Describe(rc,
                    "is not a regular file (a link, a device, a FIFO or a socket is neither "
                    "read nor replaced)");
  return rc < 0 ? Describe(rc, "cannot be read") : rc;
}

HRESULT QorSettingFile::ReadInto(GKeyFile* file, Values& values, const char* whenDamaged) const {
  std::string contents;
  HRESULT rc = Load(contents);
  if (rc < 0) return rc;
  std::string why;
  rc = Parse(contents, file, values, why);
  // Only damage is described here: Load has described its own failures, and E_OUTOFMEMORY passes
  // through bare.
  return rc == E_FILE_CORRUPT ? Describe(rc, (why + whenDamaged).c_str()) : rc;
}

HRESULT QorSettingFile::Read(Values& values) const {
  try {
    KeyFile file(g_key_file_new());
    // Filled apart, so that a failed read leaves the caller's map untouched.
    Values read;
    const HRESULT rc = ReadInto(file.get(), read, "");
    if (rc < 0) return rc;
    values = std::move(read);
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT QorSettingFile::Write(const Values& changes, Values& values) const {
  try {
    Values stored;
    // The file is read, merged and replaced under the folder's lock, so that no other
    // commit's values are lost in between.
    bool described = false;
    HRESULT rc = QorUpdateFileContents(folder_.c_str(), name_.c_str(), [&](std::string& data) {
      KeyFile file(g_key_file_new());
      // Reads through `path_` and not from `data`, so that Load's rules for missing and irregular
      // files hold for a commit too.
      const HRESULT read = ReadInto(file.get(), stored, " (left as it is)");
      described = read < 0;
      if (read < 0) return read;
      // Every value is written again in the escaped form, so that what a person wrote reads
      // the same after the rewrite (a carriage return ending the last line would not).
      for (const auto& [key, value] : stored)
        g_key_file_set_string(file.get(), kGroup, key.c_str(), value.c_str());
      // Applied after the stored values, so changes win: a=1, b=2 with the changes b=3, c=4 gives
      // a=1, b=3, c=4, both in the file and in `stored`. No key is ever removed.
      for (const auto& [key, value] : changes) {
        g_key_file_set_string(file.get(), kGroup, key.c_str(), value.c_str());
        stored[key] = value;
      }
      gsize length = 0;
      const std::unique_ptr<gchar, decltype(&g_free)> text(
          g_key_file_to_data(file.get(), &length, nullptr), g_free);
      data.assign(text.get(), length);
      return S_OK;
    });
    // A failure that says why of a path already (another process holding the lock) keeps its
    // words; the system's own words alone would not say which file.
    const char* subject = rc < 0 ? QorGetErrorSubject(rc) : nullptr;
    if (rc < 0)
      return described || rc == E_OUTOFMEMORY || (subject && *subject)
                 ? rc
                 : Describe(rc, "cannot be written");
    // Handed over only once the replacement has succeeded.
    values = std::move(stored);
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}
