// File-type descriptions come in the language of the environment that the type database
// first sees; tests that read them want English. Call before the first registry read.
#pragma once

#include <cstdlib>

inline bool QorUseEnglishDescriptions() {
  setenv("LANG", "C", 1);
  unsetenv("LANGUAGE");
  unsetenv("LC_ALL");
  unsetenv("LC_MESSAGES");
  return true;
}
