// What the reference and help() add to the descriptions: every Boolean says what it decides,
// and the stream modes are listed as OpenAsTextStream takes them.
#include <gtest/gtest.h>

#include <string>

#include "QorInterfaceDescription.h"
#include "QorParameterNotes.h"

namespace {

TEST(ParameterNotes, EveryBooleanInputIsExplainedAndTheModesAreSpelledOut) {
  int booleans = 0;
  for (int i = 0; const QorInterfaceDescription* description = QorInterfaceDescriptionAt(i); ++i) {
    for (int k = 0; k < description->operationCount; ++k) {
      const QorOperationDescription& op = description->operations[k];
      for (int p = 0; p < op.parameterCount; ++p) {
        const QorParameterDescription& parameter = op.parameters[p];
        if (parameter.output || parameter.type != QorParameterType::Boolean) continue;
        ++booleans;
        const char* note = QorParameterNote(op, parameter);
        EXPECT_TRUE(note && std::string(note).find("true") != std::string::npos &&
                    std::string(note).find("false") != std::string::npos)
            << description->name << "." << op.name << " " << parameter.name;
      }
      if (std::string(op.name) == "OpenAsTextStream") {
        const char* note = QorParameterNote(op, op.parameters[0]);
        ASSERT_NE(note, nullptr);
        for (const char* mode : {"\"ForReading\"", "\"ForWriting\"", "\"ForAppending\""})
          EXPECT_NE(std::string(note).find(mode), std::string::npos) << mode;
      }
    }
  }
  EXPECT_GE(booleans, 2);  // CopyFileW's and CreateFileW's overwrite
}

}  // namespace
