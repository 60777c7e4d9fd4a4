#include "QorErrorDescription.h"

#include <new>
#include <string>

namespace {
struct Description {
  HRESULT code = S_OK;
  std::string text;
};
thread_local Description last;
}  // namespace

void QorSetErrorDescription(HRESULT rc, const char* text) noexcept {
  QorClearErrorDescription();
  if (!text || !*text || rc >= 0) return;
  try {
    last.text = text;
    last.code = rc;
  } catch (const std::bad_alloc&) {
    // Without memory for the words the code alone tells the failure.
  }
}

const char* QorGetErrorDescription(HRESULT rc) noexcept {
  return last.code == rc && rc < 0 && !last.text.empty() ? last.text.c_str() : nullptr;
}

void QorClearErrorDescription() noexcept {
  last.code = S_OK;
  last.text.clear();
}
