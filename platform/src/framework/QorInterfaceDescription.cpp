#include "QorInterfaceDescription.h"

#include <array>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>

#include "QorBSTR.h"
#include "QorBaseDispatch.h"
#include "QorErrorDescription.h"
#include "QorResult.h"

namespace {
// Constant-initialised, so entries of any library may register during static initialisation.
QorInterfaceDescriptionEntry* first = nullptr;
QorInterfaceDescriptionEntry* last = nullptr;
// Counts the entries' comings and goings, so that a lookup remembered by a thread is
// trusted only while the list is as it was.
std::atomic<unsigned> generation{0};

// Every call of a script looks up the description of the interface it goes through, most
// often the same one as the call before: each thread remembers its last answer.
template <class Key>
struct RecentDescription {
  Key key{};
  unsigned generation = ~0u;
  const QorInterfaceDescription* description = nullptr;
};

char ToLowerAscii(char16_t c) {
  return static_cast<char>(c >= u'A' && c <= u'Z' ? c - u'A' + u'a' : c);
}

bool SameNameIgnoringCase(const OLECHAR* wide, const char* narrow) {
  for (; *wide && *narrow; ++wide, ++narrow) {
    if (*wide > 0x7F) return false;
    if (ToLowerAscii(*wide) != ToLowerAscii(static_cast<char16_t>(*narrow))) return false;
  }
  return *wide == 0 && *narrow == 0;
}

// A number as a script writes it, for the subject of a refusal.
std::array<char, 32> NumberText(std::int64_t number) {
  std::array<char, 32> text{};
  std::to_chars(text.data(), text.data() + text.size() - 1, number);
  return text;
}
std::array<char, 32> NumberText(double number) {
  std::array<char, 32> text{};
  char written[32];
  QorNumberText(number, written);
  std::memcpy(text.data(), written, sizeof written);
  return text;
}

template <class Integer>
constexpr const char* OutOfRange() {
  return sizeof(Integer) == 4 ? "out of the range of a 32-bit integer"
                              : "out of the range of a 64-bit integer";
}

// The value of a numeric variant (empty as 0, a boolean as -1 or 0) as an `Integer`, or the
// code that refuses it.
template <class Integer>
HRESULT IntegerOf(const VARIANT& value, Integer& out) {
  constexpr Integer kMin = std::numeric_limits<Integer>::min();
  constexpr Integer kMax = std::numeric_limits<Integer>::max();
  std::int64_t number = 0;
  switch (value.vt) {
    case VT_EMPTY:
      break;
    case VT_I2:
      number = value.iVal;
      break;
    case VT_I4:
      number = value.lVal;
      break;
    case VT_I8:
      number = value.llVal;
      break;
    case VT_BOOL:
      number = value.boolVal ? -1 : 0;
      break;
    case VT_R8: {
      const double d = value.dblVal;
      if (!(d == std::trunc(d)))  // also true for NaN
        return QorFail(DISP_E_TYPEMISMATCH, "a number with a fraction where an integer is wanted",
                       NumberText(d).data());
      // kMin is a power of two, exact as a double; -kMin is the first value past kMax.
      if (d < static_cast<double>(kMin) || d >= -static_cast<double>(kMin))
        return QorFail(DISP_E_OVERFLOW, OutOfRange<Integer>(), NumberText(d).data());
      out = static_cast<Integer>(d);
      return S_OK;
    }
    default:
      return QorFail(DISP_E_TYPEMISMATCH, "not a number");
  }
  if (number < kMin || number > kMax)
    return QorFail(DISP_E_OVERFLOW, OutOfRange<Integer>(), NumberText(number).data());
  out = static_cast<Integer>(number);
  return S_OK;
}
}  // namespace

QorInterfaceDescriptionEntry::QorInterfaceDescriptionEntry(const QorInterfaceDescription& d)
    : description(d) {
  if (last)
    last->next = this;
  else
    first = this;
  last = this;
  generation.fetch_add(1);
}

QorInterfaceDescriptionEntry::~QorInterfaceDescriptionEntry() {
  // A library that goes away (dlclose) takes its descriptions with it.
  QorInterfaceDescriptionEntry* previous = nullptr;
  for (QorInterfaceDescriptionEntry* e = first; e; previous = e, e = e->next) {
    if (e != this) continue;
    (previous ? previous->next : first) = next;
    if (last == this) last = previous;
    break;
  }
  generation.fetch_add(1);
}

const QorInterfaceDescription* QorFindInterfaceDescription(const IID& iid) {
  thread_local RecentDescription<IID> recent;
  const unsigned now = generation.load();
  if (recent.generation == now && recent.key == iid) return recent.description;
  const QorInterfaceDescription* found = nullptr;
  for (QorInterfaceDescriptionEntry* e = first; e && !found; e = e->next)
    if (*e->description.iid == iid) found = &e->description;
  recent = {iid, now, found};
  return found;
}

const QorInterfaceDescription* QorFindInterfaceDescription(const char* name) {
  if (!name) return nullptr;
  thread_local RecentDescription<bool> recent;
  const unsigned now = generation.load();
  if (recent.generation == now && recent.description &&
      std::strcmp(recent.description->name, name) == 0)
    return recent.description;
  const QorInterfaceDescription* found = nullptr;
  for (QorInterfaceDescriptionEntry* e = first; e && !found; e = e->next)
    if (std::strcmp(e->description.name, name) == 0) found = &e->description;
  if (found) recent = {true, now, found};
  return found;
}

const QorInterfaceDescription* QorInterfaceDescriptionAt(int index) {
  QorInterfaceDescriptionEntry* e = first;
  for (; e && index > 0; --index) e = e->next;
  return index == 0 && e ? &e->description : nullptr;
}

DISPID QorFindMemberId(const QorInterfaceDescription& description, const OLECHAR* name) {
  if (!name) return DISPID_UNKNOWN;
  // A script asks for the same few names again and again: each thread remembers its latest
  // answers by their exact spelling, in a few slots chosen by the name.
  struct Recent {
    const QorInterfaceDescription* description = nullptr;
    unsigned generation = ~0u;
    std::size_t length = 0;
    OLECHAR name[24] = {};
    DISPID id = DISPID_UNKNOWN;
  };
  thread_local Recent recent[8];
  std::size_t length = 0;
  while (name[length] && length < std::size(recent[0].name)) ++length;
  const bool cacheable = name[length] == 0 && length < std::size(recent[0].name);
  Recent& slot = recent[(length * 31 + name[0] + (length ? name[length - 1] : 0)) % 8];
  const unsigned now = generation.load();
  if (cacheable && slot.description == &description && slot.generation == now &&
      slot.length == length && std::memcmp(slot.name, name, length * sizeof(OLECHAR)) == 0)
    return slot.id;
  DISPID id = DISPID_UNKNOWN;
  for (int i = 0; i < description.operationCount && id == DISPID_UNKNOWN; ++i) {
    const QorOperationDescription& op = description.operations[i];
    if (SameNameIgnoringCase(name, op.memberName)) id = op.memberId;
  }
  if (cacheable) {
    slot.description = &description;
    slot.generation = now;
    slot.length = length;
    std::memcpy(slot.name, name, length * sizeof(OLECHAR));
    slot.id = id;
  }
  return id;
}

const QorOperationDescription* QorFindOperation(const QorInterfaceDescription& description,
                                                DISPID id, WORD flags) {
  for (int i = 0; i < description.operationCount; ++i) {
    const QorOperationDescription& op = description.operations[i];
    if (op.memberId != id) continue;
    bool wanted =
        (flags & DISPATCH_PROPERTYPUT)
            ? op.kind == QorOperationKind::PropPut
            : (op.kind == QorOperationKind::Method && (flags & DISPATCH_METHOD)) ||
                  (op.kind == QorOperationKind::PropGet && (flags & DISPATCH_PROPERTYGET));
    if (wanted) return &op;
  }
  return nullptr;
}

const QorOperationDescription* QorFindInterfaceOperation(const IID& iid, DISPID id, WORD flags) {
  const QorInterfaceDescription* description = QorFindInterfaceDescription(iid);
  return description ? QorFindOperation(*description, id, flags) : nullptr;
}

unsigned QorInterfaceDescriptionGeneration() { return generation.load(); }

const QorOperationDescription* QorFindOperationByNumber(const QorInterfaceDescription& description,
                                                        int methodNumber) {
  for (int i = 0; i < description.operationCount; ++i)
    if (description.operations[i].methodNumber == methodNumber) return &description.operations[i];
  return nullptr;
}

void QorNumberText(double value, char (&text)[32]) noexcept {
  std::snprintf(text, sizeof text, "%.15g", value);
  if (std::strtod(text, nullptr) != value) std::snprintf(text, sizeof text, "%.17g", value);
}

HRESULT QorVariantToInteger(const VARIANT& value, std::int32_t& out) noexcept {
  return IntegerOf(value, out);
}

HRESULT QorVariantToInteger64(const VARIANT& value, std::int64_t& out) noexcept {
  return IntegerOf(value, out);
}

HRESULT QorVariantToDouble(const VARIANT& value, double& out) noexcept {
  if (value.vt == VT_R8) {
    out = value.dblVal;
    return S_OK;
  }
  std::int64_t number = 0;
  if (value.vt == VT_BSTR || QorFailed(IntegerOf(value, number)))
    return QorFail(DISP_E_TYPEMISMATCH, "not a number");
  out = static_cast<double>(number);
  return S_OK;
}

HRESULT QorVariantToBoolean(const VARIANT& value, VARIANT_BOOL& out) noexcept {
  std::int64_t number = 0;
  if (value.vt == VT_BSTR || QorFailed(IntegerOf(value, number)))
    return QorFail(DISP_E_TYPEMISMATCH, "not a boolean");
  out = number ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT QorVariantToString(const VARIANT& value, BSTR& view, BSTR& owned) noexcept {
  if (value.vt == VT_BSTR && value.bstrVal) {
    view = value.bstrVal;
    return S_OK;
  }
  if (value.vt != VT_EMPTY && value.vt != VT_BSTR)
    return QorFail(DISP_E_TYPEMISMATCH, "not a string");
  // The operations read their strings; give them a real empty one rather than null.
  owned = QorAllocString(nullptr, 0);
  if (!owned) return E_OUTOFMEMORY;
  view = owned;
  return S_OK;
}

HRESULT QorVariantToInterface(const VARIANT& value, const IID& iid, void*& out) noexcept {
  QorBaseUnknown* object = nullptr;
  switch (value.vt) {
    case VT_EMPTY:
      break;
    case VT_DISPATCH:
      object = value.pdispVal;
      break;
    case VT_UNKNOWN:
      object = value.punkVal;
      break;
    default:
      return DISP_E_TYPEMISMATCH;
  }
  if (!object) {
    out = nullptr;
    return S_OK;
  }
  void* p = nullptr;
  HRESULT rc = object->QueryInterface(iid, &p);
  // A tie that cannot be made for lack of memory is no fault of the argument.
  if (rc == E_OUTOFMEMORY) return rc;
  if (QorFailed(rc) || !p) return DISP_E_TYPEMISMATCH;
  out = p;
  return S_OK;
}
