/*
 * Holds one reference on the current tracer; GenTrac hands it out without adding another.
 */
#include "QorCallTracer.h"

#include "QorICallTrac2.h"

namespace {
QorICallTrac2* current = nullptr;
}  // namespace

QorICallTrac2* GenTrac() { return current; }

void QorSetCurrentCallTracer(QorICallTrac2* tracer) {
  // Taken before the release below, so setting the current tracer again cannot drop its last
  // reference.
  if (tracer) tracer->AddRef();
  QorICallTrac2* previous = current;
  current = tracer;
  if (previous) previous->Release();
}
