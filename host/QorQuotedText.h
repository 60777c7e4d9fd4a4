// Text as the host's messages and trace lines show it: between double quotes, with quotes,
// backslashes and control characters escaped; a long text loses its middle ("/a/b...y/z").
#pragma once

#include <cstddef>
#include <string>

void QorAppendQuoted(std::string& out, const char* text, std::size_t length);
