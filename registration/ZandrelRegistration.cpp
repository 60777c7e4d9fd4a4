// The registration table: one dictionary entry per pair of implementation class and
// interface, registered at load time in this order. Nothing else runs at load time.
#include "QorFillDictionary.h"
#include "ZandrelTies.h"

namespace {
// Adapts a tie factory, which returns its interface, to the dictionary's factory type.
template <auto Factory>
QorBaseUnknown* Factory_(QorBaseUnknown* component, QorBaseUnknown* second) {
  return Factory(component, second);
}
}  // namespace
