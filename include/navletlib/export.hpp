// SPDX-License-Identifier: MIT
// Symbol visibility of the public API.
//
// The library is built with hidden visibility; everything a user may call is
// marked NAVLET_API. The Python module, which compiles the sources in, hides
// them again with its linker version script.
#pragma once

#define NAVLET_API __attribute__((visibility("default")))
