// Polling a condition that another process makes true, for the tests that
// watch a program's window or files from outside.
#pragma once

#include <chrono>
#include <functional>

namespace prelume::test {

// Whether `condition` holds within `timeout`, asked every 50 ms and once more
// at the end.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

}  // namespace prelume::test
