// Keeps std::bad_alloc from crossing an interface: operations run their body through this.
#pragma once

#include <new>

#include "QorResult.h"

template <class Body>
HRESULT QorCatchOutOfMemory(Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}
