#pragma once
// Kept for the library's own sources that include it by this name.
#include "davivived/core/LargeBuffer.hpp"
