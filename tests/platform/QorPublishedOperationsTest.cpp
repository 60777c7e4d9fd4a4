// No change to an interface moves an operation that compiled modules already call: each
// published operation keeps its member identifier, its method number and its vtable slot,
// and every operation added since comes after all of them.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "QorIAApplication.h"
#include "QorIAFile.h"
#include "QorIAFileComponent.h"
#include "QorIAFileSystem.h"
#include "QorIAFiles.h"
#include "QorIAFolder.h"
#include "QorIAFolders.h"
#include "QorIARootApp.h"
#include "QorIASettingController.h"
#include "QorIASettingControllers.h"
#include "QorIASystemConfiguration.h"
#include "QorIATextStream.h"
#include "QorInterfaceDescription.h"
#include "QorPublishedOperations.h"

namespace {

// The slot of every operation of every automation interface, from the interfaces' lists.
using Slots = std::map<std::string, int>;
#define QOR_SLOT_OF(number, kind, name, params, args) {#name, QorVtableSlot(&Interface::name)},
#define QOR_DEFINE_SLOTS(I)                        \
  Slots SlotsOf##I() {                             \
    using Interface = I;                           \
    return Slots{QOR_OPERATIONS_##I(QOR_SLOT_OF)}; \
  }
#define QOR_AUTOMATION_INTERFACES(X) \
  X(QorIAFileSystem)                 \
  X(QorIAFileComponent)              \
  X(QorIAFile)                       \
  X(QorIAFolder)                     \
  X(QorIAFiles)                      \
  X(QorIAFolders)                    \
  X(QorIATextStream)                 \
  X(QorIASystemConfiguration)        \
  X(QorIASettingControllers)         \
  X(QorIASettingController)          \
  X(QorIARootApp)                    \
  X(QorIAApplication)
QOR_AUTOMATION_INTERFACES(QOR_DEFINE_SLOTS)
#define QOR_SLOTS_ENTRY(I) {#I, SlotsOf##I()},

const std::map<std::string, Slots>& AllSlots() {
  static const std::map<std::string, Slots> slots = {QOR_AUTOMATION_INTERFACES(QOR_SLOTS_ENTRY)};
  return slots;
}

const QorOperationDescription* Find(const QorInterfaceDescription& description,
                                    const std::string& name) {
  for (int i = 0; i < description.operationCount; ++i)
    if (name == description.operations[i].name) return &description.operations[i];
  return nullptr;
}

TEST(PublishedOperations, KeepTheirMemberIdsMethodNumbersAndSlots) {
  ASSERT_NE(QorVtableSlot(&QorIAFile::get_Size), -1) << "pointers to members of another ABI";
  for (const QorPublishedOperation& published : QorPublishedOperations()) {
    SCOPED_TRACE(std::string(published.interfaceName) + "." + published.name);
    const QorInterfaceDescription* description =
        QorFindInterfaceDescription(published.interfaceName);
    ASSERT_NE(description, nullptr);
    const QorOperationDescription* op = Find(*description, published.name);
    ASSERT_NE(op, nullptr);
    EXPECT_EQ(op->memberId, published.memberId);
    EXPECT_EQ(op->methodNumber, published.methodNumber);
    EXPECT_EQ(AllSlots().at(published.interfaceName).at(published.name), published.vtableSlot);
  }
}

// What an interface has beyond its published operations comes after all of them: a higher
// method number, a later slot, and a new member identifier unless it is the other half of a
// published property.
TEST(PublishedOperations, OperationsAddedLaterComeAfterThem) {
  for (const auto& [interfaceName, slots] : AllSlots()) {
    const QorInterfaceDescription* description = QorFindInterfaceDescription(interfaceName.c_str());
    ASSERT_NE(description, nullptr) << interfaceName;
    int lastNumber = 0, lastSlot = 0;
    DISPID lastId = 0;
    std::map<std::string, DISPID> publishedIds;
    for (const QorPublishedOperation& published : QorPublishedOperations()) {
      if (interfaceName != published.interfaceName) continue;
      lastNumber = std::max(lastNumber, published.methodNumber);
      lastSlot = std::max(lastSlot, published.vtableSlot);
      lastId = std::max(lastId, published.memberId);
      if (const QorOperationDescription* op = Find(*description, published.name))
        publishedIds[op->memberName] = published.memberId;
    }
    ASSERT_GT(lastNumber, 0) << interfaceName << " is not published";
    EXPECT_EQ(slots.size(), static_cast<std::size_t>(description->operationCount));
    int published = 0;
    for (int i = 0; i < description->operationCount; ++i) {
      const QorOperationDescription& op = description->operations[i];
      bool isPublished = false;
      for (const QorPublishedOperation& p : QorPublishedOperations())
        isPublished =
            isPublished || (interfaceName == p.interfaceName && op.name == std::string(p.name));
      if (isPublished) {
        // The published operations lead the table, so their member identifiers stay.
        EXPECT_EQ(i, published++) << interfaceName << "." << op.name;
        continue;
      }
      SCOPED_TRACE(interfaceName + "." + op.name + " (added later)");
      EXPECT_GT(op.methodNumber, lastNumber);
      EXPECT_GT(slots.at(op.name), lastSlot);
      auto same = publishedIds.find(op.memberName);
      if (same != publishedIds.end())
        EXPECT_EQ(op.memberId, same->second);
      else
        EXPECT_GT(op.memberId, lastId);
    }
  }
}

}  // namespace
