// Symbol visibility for the platform library, which is built with hidden visibility:
// QOR_PLATFORM_API marks what leaves it.
#pragma once

#if defined(_WIN32)
#if defined(QOR_PLATFORM_BUILDING)
#define QOR_PLATFORM_API __declspec(dllexport)
#else
#define QOR_PLATFORM_API __declspec(dllimport)
#endif
#else
// ELF marks a symbol the same way where it is defined and where it is used: a client built
// with hidden visibility must still see the platform's symbols, its classes' type
// information included, as default ones.
#define QOR_PLATFORM_API __attribute__((visibility("default")))
#endif
