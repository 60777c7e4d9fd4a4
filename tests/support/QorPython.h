// Python as the oracle of a test: Debian's interpreter runs a short script on arguments and
// the test compares its answers with ours.
#pragma once

#include <string>
#include <vector>

// What /usr/bin/python3 printed running `script` with `arguments` (sys.argv[1:], passed as
// bytes); the test fails when it cannot run or exits with an error.
std::string QorRunPython(const std::string& script, const std::vector<std::string>& arguments);

// `text` cut at every `separator`.
std::vector<std::string> QorSplitText(const std::string& text, char separator);
