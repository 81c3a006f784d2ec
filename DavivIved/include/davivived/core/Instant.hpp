#pragma once
// A point in time with millisecond precision, as the server's dates carry it.

#include <chrono>

namespace davivived {

using Instant = std::chrono::sys_time<std::chrono::milliseconds>;

}  // namespace davivived
