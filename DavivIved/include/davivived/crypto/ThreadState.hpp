#pragma once

namespace davivived::crypto {

/// Releases what the crypto layer keeps for the calling thread (its random generator state
/// and its error queue). A worker thread that lives on in a pool calls it when a task ends,
/// so no generator state outlives the work that needed it; the next use builds it again.
void releaseThreadState() noexcept;

}  // namespace davivived::crypto
