// The current call tracer: where the call journal records how a script obtained an object.
//
// Ownership: the platform holds one reference on the current tracer, taken when it is
// installed and given back when another tracer (or null) replaces it. GenTrac lends that
// tracer: it adds no reference, and the caller must not release it. A caller that keeps
// the tracer beyond the call that asked for it adds a reference of its own.
#pragma once

#include "QorExport.h"

class QorICallTrac2;

// The current tracer, or null when none is installed.
QOR_PLATFORM_API QorICallTrac2* GenTrac();
// Makes `tracer` (null: none) the current tracer; see the ownership rule above.
QOR_PLATFORM_API void QorSetCurrentCallTracer(QorICallTrac2* tracer);
