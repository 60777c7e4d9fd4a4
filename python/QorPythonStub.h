// The type stub of the module (zandrel.pyi), written from the interface descriptions: one
// class per interface with its properties and methods, so that editors complete and check
// calls. python/zandrel.pyi is this text (a test keeps the two equal; scripts/update-docs.sh
// writes it).
#pragma once

#include <string>

// May throw std::bad_alloc.
std::string QorPythonStub();
