// The reference of the automation interfaces, written from their descriptions as Markdown:
// one table per interface with every operation, its member, kind, identifier, method number,
// parameters and result. docs/interfaces.md is this text (a test keeps the two equal).
#pragma once

#include <cstdio>

void QorWriteInterfaceTables(std::FILE* out);
