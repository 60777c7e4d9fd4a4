// The system's database of file types, behind the registry of file types.
#pragma once

#include <string>

// True when the database knows the key named `keyName` (".ext" or a type name); its default
// value (the type name, or the type's description) lands in `defaultValue`, as UTF-8.
bool QorFileTypeDatabaseLookup(const std::string& keyName, std::string& defaultValue);
