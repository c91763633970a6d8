// SPDX-License-Identifier: MIT
// Everything of the class library in one include.
#pragma once

#include "navletlib/bno055.hpp"
#include "navletlib/transport.hpp"
#include "navletlib/types.hpp"
