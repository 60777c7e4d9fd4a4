// Runs the function of the README's "Use from C++" section (extracted from the README by
// the test, so that the README cannot drift from the headers) on each folder given.
#include "ReadmeSnippet.h"

int main(int argc, char** argv) {
  int failures = 0;
  for (int i = 1; i < argc; ++i) failures += PrintFileCount(argv[i]) < 0;
  return failures;
}
