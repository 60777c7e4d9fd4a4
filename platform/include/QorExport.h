// Symbol visibility for the platform library, which is built with hidden visibility:
// QOR_PLATFORM_API marks what leaves it. ELF marks a symbol the same way where it is
// defined and where it is used, so one definition serves the library and its clients (a
// client built with hidden visibility still sees the platform's symbols, its classes' type
// information included, as default ones).
#pragma once

#define QOR_PLATFORM_API __attribute__((visibility("default")))
