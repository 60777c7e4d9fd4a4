// Deep trees for tests: a chain of nested folders made without ever holding a long path, and
// a thread with a small stack, on which recursion over such a chain runs out quickly.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

// Runs `body` on a thread whose stack is `stackBytes`.
void QorOnSmallStack(const std::function<void()>& body, std::size_t stackBytes = 1 << 20);

// top/d/d/.../d (`levels` directories below top) with the file "leaf" at the bottom.
void QorMakeTestChain(const std::string& top, int levels, const std::string& leaf);
