// Symbol visibility for the platform library and for modules built on it.
#pragma once

#define QOR_EXPORT __attribute__((visibility("default")))

#if defined(QOR_PLATFORM_BUILDING)
#define QOR_PLATFORM_API QOR_EXPORT
#else
#define QOR_PLATFORM_API QOR_EXPORT
#endif
