#pragma once
// The start-up of KRVHost: the caller check, the objects that answer requests, the lock
// triggers and the input thread; then the main thread only runs the event loop that
// delivers the D-Bus signals. The process ends from the session queue.

#include <string_view>

namespace krvhost {

class HostProgram {
public:
    /// Runs the program for the callers whose origin argument begins with `allowedOrigin`
    /// (the product's extension; a test build names its own test extension); returns its
    /// exit status, or never returns when the session queue ends the process.
    static int run(int argc, char** argv, std::string_view allowedOrigin);
};

}  // namespace krvhost
