#pragma once
// Argon2id (version 0x13) through libargon2, with the work memory taken from the kernel
// directly: each derivation maps its blocks, keeps them out of core dumps, and unmaps
// them when it ends, whatever the size and however the derivation ends. The lanes run on
// threads the derivation starts and joins itself.

#include "davivived/core/Bytes.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

namespace davivived::crypto {

/// The outcome of one derivation: libargon2's status (ARGON2_OK is 0), whether the work
/// memory (the blocks, or a lane's stack) could not be had, and whether a lane's thread
/// could not be started for want of threads.
struct Argon2Status {
    std::int32_t code = 0;
    bool outOfMemory = false;
    bool threadsUnavailable = false;
};

/// Argon2id with `passes` passes over `memoryKiB` KiB in `lanes` lanes computed on as many
/// threads (the calling one and lanes - 1 of its own, on stacks of their own that are wiped
/// and unmapped when they end), into the caller's buffer (its size is the output length).
/// Every thread it starts is joined before it returns, however it ends. The password is left
/// as it is: the caller still needs it.
Argon2Status argon2id(std::span<std::uint8_t> output, ByteView password, ByteView salt, std::uint32_t passes,
                      std::uint32_t memoryKiB, std::uint32_t lanes);

/// Told of every mapping the derivations make (mapped true) and give back (false); for
/// the tests that prove nothing stays mapped. nullptr stops the reports.
using Argon2MappingObserver = void (*)(const void* address, std::size_t size, bool mapped);
void setArgon2MappingObserver(Argon2MappingObserver observer) noexcept;

}  // namespace davivived::crypto
