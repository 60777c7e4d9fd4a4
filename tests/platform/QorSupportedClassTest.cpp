// The chain of classes that support an interface, computed from the dictionary.
#include <gtest/gtest.h>

#include <vector>

#include "QorFillDictionary.h"
#include "QorMetaClass.h"

namespace {

// Supplies the function pointer that a dictionary entry needs. These tests only list classes and
// ask for no tie.
QorBaseUnknown* NoTie(QorBaseUnknown*, QorBaseUnknown*) { return nullptr; }

// The module of the classes below, whose entries each test takes away at its end.
const char kModule[] = "QorSupportedClassTests";

QorMetaClass* ClassNamed(const char* name) {
  return fct_RetrieveMetaObject(name, Implementation, nullptr, "QorNull", kModule, 8);
}

// Flattens the linked records into a vector in chain order, so that the order is compared along
// with the members.
std::vector<QorMetaClass*> Classes(const SupportedClass* chain) {
  std::vector<QorMetaClass*> classes;
  for (const SupportedClass* record = chain; record; record = record->next)
    classes.push_back(record->classEntry);
  return classes;
}

class SupportedClasses : public ::testing::Test {
 protected:
  void TearDown() override {
    QorDictionaryRemoveModule(kModule);
    QorDictionaryRemoveModule("QorGone");
  }
  QorMetaClass* listed = fct_RetrieveInterfaceMetaObject(IID_NULL, "QorITestListed", nullptr);
  QorMetaClass* other = fct_RetrieveInterfaceMetaObject(IID_NULL, "QorITestOther", nullptr);
  QorMetaClass* first = ClassNamed("QorTestFirst");
  QorMetaClass* second = ClassNamed("QorTestSecond");
};

TEST_F(SupportedClasses, NamesEveryClassWithAnEntryForTheInterfaceOnce) {
  // With no entry for the interface there is no chain at all, and null stands for the empty list.
  EXPECT_EQ(QorMetaClass::ListOfSupportedClass("QorITestListed"), nullptr);
  // Entries come in two forms, with a number or with a host class name, and both must count. The
  // order follows the first entry of each class: first, second, then first again gives first,
  // second.
  QorFillDictionary a(first, listed, &NoTie, nullptr, 1);
  QorFillDictionary b(second, other, &NoTie, nullptr, 1);
  QorFillDictionary c(second, listed, "QorTestHost", &NoTie);
  QorFillDictionary d(first, listed, "QorTestHost", &NoTie);  // a second entry, the same class
  EXPECT_EQ(Classes(QorMetaClass::ListOfSupportedClass("QorITestListed")),
            (std::vector<QorMetaClass*>{first, second}));
  EXPECT_EQ(Classes(QorMetaClass::ListOfSupportedClass("QorITestOther")),
            (std::vector<QorMetaClass*>{second}));
  EXPECT_EQ(QorMetaClass::ListOfSupportedClass(nullptr), nullptr);
}

TEST_F(SupportedClasses, AnOldChainStaysReadableAfterTheDictionaryChanged) {
  QorFillDictionary a(first, listed, &NoTie, nullptr, 1);
  const SupportedClass* before = QorMetaClass::ListOfSupportedClass("QorITestListed");
  // Getting the same pointer back means that the chain is kept between calls and not built for
  // each one.
  EXPECT_EQ(QorMetaClass::ListOfSupportedClass("QorITestListed"), before);  // unchanged: same chain
  QorFillDictionary b(second, listed, &NoTie, nullptr, 1);
  const SupportedClass* after = QorMetaClass::ListOfSupportedClass("QorITestListed");
  EXPECT_EQ(Classes(after), (std::vector<QorMetaClass*>{first, second}));
  // The chain obtained earlier still has its single record, so a change leads to a new chain and
  // does not alter one that a caller may be walking.
  EXPECT_EQ(Classes(before), (std::vector<QorMetaClass*>{first}));
}

TEST_F(SupportedClasses, FollowsEntriesThatAModuleTakesAway) {
  // This class differs from the others in its module name, the key by which its entries are
  // removed below.
  QorMetaClass* unloaded =
      fct_RetrieveMetaObject("QorTestUnloaded", Implementation, nullptr, "QorNull", "QorGone", 8);
  QorFillDictionary a(first, listed, &NoTie, nullptr, 1);
  QorFillDictionary b(unloaded, listed, &NoTie, nullptr, 1);
  EXPECT_EQ(Classes(QorMetaClass::ListOfSupportedClass("QorITestListed")),
            (std::vector<QorMetaClass*>{first, unloaded}));
  QorDictionaryRemoveModule("QorGone");
  // As many entries as before, but not the same ones.
  QorFillDictionary c(second, listed, &NoTie, nullptr, 1);
  EXPECT_EQ(Classes(QorMetaClass::ListOfSupportedClass("QorITestListed")),
            (std::vector<QorMetaClass*>{first, second}));
}

}  // namespace
