#include "QorErrorDescription.h"

#include <new>
#include <string>

namespace {
// The code of the last failure described (S_OK for none) apart from its words: a call clears
// the description before it runs, and a plain thread_local costs no initialisation check.
// Words are kept only while the code is a failure's.
thread_local HRESULT lastCode = S_OK;
thread_local std::string lastText;
}  // namespace

void QorSetErrorDescription(HRESULT rc, const char* text) noexcept {
  QorClearErrorDescription();
  if (!text || !*text || rc >= 0) return;
  try {
    lastText = text;
    lastCode = rc;
  } catch (const std::bad_alloc&) {
    // Without memory for the words the code alone tells the failure.
  }
}

const char* QorGetErrorDescription(HRESULT rc) noexcept {
  return lastCode == rc && rc < 0 ? lastText.c_str() : nullptr;
}

void QorClearErrorDescription() noexcept {
  if (lastCode == S_OK) return;
  lastCode = S_OK;
  lastText.clear();
}
