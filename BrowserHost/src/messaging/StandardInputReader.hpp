#pragma once
// The thread that does the blocking reads of standard input: each chunk read is handed on
// as it comes, and the end of input (or a read error) as one empty chunk, after which the
// thread stops. It does nothing else, so the session queue sees the chunks in order.

#include "davivived/core/Bytes.hpp"

#include <functional>
#include <thread>

namespace krvhost {

class StandardInputReader {
public:
    using ChunkHandler = std::function<void(davivived::SecureBytes chunk)>;

    /// Starts reading `fd` at once.
    StandardInputReader(int fd, ChunkHandler onChunk);
    /// Waits for the thread, which ends only at the end of input.
    ~StandardInputReader();
    StandardInputReader(const StandardInputReader&) = delete;
    StandardInputReader& operator=(const StandardInputReader&) = delete;

private:
    std::thread thread_;
};

}  // namespace krvhost
