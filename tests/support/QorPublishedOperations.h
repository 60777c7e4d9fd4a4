// The operations that modules compiled against the first published headers know: for every
// automation interface, each operation's member identifier, the method number under which the
// hooks and the call journal report it, and its vtable slot. These never change; an operation
// added later comes after all of them. Tests that expect method numbers take them from here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "QorTypes.h"

struct QorPublishedOperation {
  const char* interfaceName;  // "QorIAFile"
  const char* name;           // "get_Size"
  DISPID memberId;
  int methodNumber;
  int vtableSlot;  // in pointers from the vtable's start, QorBaseUnknown's slots included
};

// Every published operation, interface by interface, in the order of the reference.
const std::vector<QorPublishedOperation>& QorPublishedOperations();

// The method number of a published operation; a test failure and -1 when there is none.
int QorPublishedNumber(std::string_view interfaceName, std::string_view name);
// The same for several operations of one interface, in the order given.
std::vector<int> QorPublishedNumbers(std::string_view interfaceName,
                                     std::initializer_list<std::string_view> names);

// The vtable slot that a pointer to a virtual member function stands for, in the
// representation of the Itanium C++ ABI; -1 for a member that is not virtual.
template <class Member>
int QorVtableSlot(Member member) {
  struct Raw {
    std::uintptr_t pointer;
    std::ptrdiff_t adjustment;
  } raw;
  static_assert(sizeof(Member) == sizeof(Raw));
  std::memcpy(&raw, &member, sizeof raw);
#if defined(__arm__) || defined(__aarch64__)
  if (!(raw.adjustment & 1)) return -1;
  return static_cast<int>(raw.pointer / sizeof(void*));
#else
  if (!(raw.pointer & 1)) return -1;
  return static_cast<int>((raw.pointer - 1) / sizeof(void*));
#endif
}
