// Symbol visibility of the public API.
//
// The library is built with hidden visibility; everything a user may call is
// marked NAVLET_API. Builds that compile the sources straight into another
// binary (the Python module) define NAVLET_STATIC_BUILD and hide everything.
#pragma once

#if defined(NAVLET_STATIC_BUILD)
#define NAVLET_API
#else
#define NAVLET_API __attribute__((visibility("default")))
#endif
