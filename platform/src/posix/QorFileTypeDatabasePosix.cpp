// The shared MIME-info database, read through GIO's content types (which are MIME types on
// Linux).
#include <gio/gio.h>

#include <set>

#include "../QorFileTypeDatabase.h"

namespace {

// Taking ownership of a string GIO allocated.
struct GioText {
  explicit GioText(gchar* text) : text(text) {}
  ~GioText() { g_free(text); }
  GioText(const GioText&) = delete;
  GioText& operator=(const GioText&) = delete;
  gchar* text;
};

const std::set<std::string>& RegisteredTypes() {
  static const std::set<std::string> types = [] {
    std::set<std::string> names;
    GList* registered = g_content_types_get_registered();
    for (GList* item = registered; item != nullptr; item = item->next) {
      names.emplace(static_cast<const char*>(item->data));
    }
    g_list_free_full(registered, g_free);
    return names;
  }();
  return types;
}

}  // namespace

bool QorFileTypeDatabaseLookup(const std::string& keyName, std::string& defaultValue) {
  // Always the first call into GIO: when a guess or a description comes first, GIO leaves a
  // few blocks of its set-up unreachable.
  const std::set<std::string>& registered = RegisteredTypes();
  if (keyName.size() > 1 && keyName[0] == '.') {
    // What the database would say of a file so named, from the name alone.
    const std::string sample = "x" + keyName;
    // Uncertain guesses are fine (".html" is uncertain only because contents could say
    // otherwise); the generic type is what "unknown" looks like.
    gboolean uncertain = FALSE;
    GioText type(g_content_type_guess(sample.c_str(), nullptr, 0, &uncertain));
    if (type.text == nullptr || g_content_type_is_unknown(type.text)) {
      return false;
    }
    defaultValue = type.text;
    return true;
  }
  // Any text makes some description; only registered types are keys.
  if (registered.count(keyName) == 0) {
    return false;
  }
  GioText description(g_content_type_get_description(keyName.c_str()));
  if (description.text == nullptr) {
    return false;
  }
  defaultValue = description.text;
  return true;
}
