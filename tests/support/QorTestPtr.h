// The tests' name for the smart pointer for interfaces.
#pragma once

#include "QorAutoRelease.h"
#include "QorBaseUnknown.h"

template <class T>
using QorTestPtr = QorAutoRelease<T>;
