// The reference of the automation interfaces, written from their descriptions as Markdown:
// one table per interface with every operation, its member, kind, identifier, method number,
// parameters and result. docs/interfaces.md is this text (a test keeps the two equal).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "QorInterfaceDescription.h"

void QorWriteInterfaceTables(std::FILE* out);
// The operations of `description` in the order of their method numbers: the interface's own
// first, as the numbers count them. May throw std::bad_alloc.
std::vector<const QorOperationDescription*> QorOperationsInOrder(
    const QorInterfaceDescription& description);
// "method", "get" or "put".
const char* QorKindName(QorOperationKind kind);
// "Boolean", "Integer", "String" or the interface's name.
std::string QorTypeName(const QorParameterDescription& parameter);

// The languages that drive the objects by name: each writes a call its own way.
enum class QorScriptLanguage { Lua, Python };
// What help(obj) shows for an object of `description`: each operation's kind, the call as
// a script in `language` writes it with typed parameters, the result, and a line for each
// parameter's note. May throw std::bad_alloc.
std::string QorInterfaceHelp(const QorInterfaceDescription& description,
                             QorScriptLanguage language);
