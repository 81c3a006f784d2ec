#include "crypto/Argon2id.hpp"

#include "crypto/PrivateStackThread.hpp"

#include <argon2.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

// libargon2's own steps of one derivation, which its argon2_ctx runs in this order: check
// the inputs, map the blocks and fill each lane's first two, fill every segment (one lane's
// part of one slice of one pass; the lanes of a slice are independent), then hash the last
// blocks into the output and give the blocks back. libargon2 runs the segments of a slice
// on threads it starts anew for every slice and, when one cannot start, returns while the
// lanes it did start still write into the blocks. Here the lanes' threads are started once,
// before the first segment, and joined after the last: a thread that cannot start ends the
// derivation before any lane has begun. The declarations are those of libargon2's core
// (core.h), which its archive exports.
extern "C" {
struct Argon2Block {
    std::uint64_t v[128];  // 1024 bytes
};
struct Argon2Instance {
    Argon2Block* memory;
    std::uint32_t version;
    std::uint32_t passes;
    std::uint32_t memory_blocks;
    std::uint32_t segment_length;
    std::uint32_t lane_length;
    std::uint32_t lanes;
    std::uint32_t threads;
    argon2_type type;
    int print_internals;
    argon2_context* context_ptr;
};
struct Argon2Position {
    std::uint32_t pass;
    std::uint32_t lane;
    std::uint8_t slice;
    std::uint32_t index;
};
int validate_inputs(const argon2_context* context);
int initialize(Argon2Instance* instance, argon2_context* context);
void fill_segment(const Argon2Instance* instance, Argon2Position position);
void finalize(const argon2_context* context, Argon2Instance* instance);
void free_memory(const argon2_context* context, std::uint8_t* memory, std::size_t count, std::size_t size);
}

namespace davivived::crypto {
namespace {

static_assert(sizeof(Argon2Block) == 1024);

std::atomic<Argon2MappingObserver> mappingObserver{nullptr};

void report(const void* address, std::size_t size, bool mapped) noexcept {
    if (const auto observer = mappingObserver.load(std::memory_order_acquire)) observer(address, size, mapped);
}

// The mapping of the derivation running on this thread. libargon2 asks for its memory and
// gives it back on the calling thread, but not when the derivation fails after the
// allocation, so the wrapper does.
struct Mapping {
    void* address = nullptr;
    std::size_t size = 0;
};
thread_local Mapping* currentMapping = nullptr;

void unmap(Mapping& mapping) noexcept {
    if (mapping.address == nullptr) return;
    munmap(mapping.address, mapping.size);
    report(mapping.address, mapping.size, false);
    mapping = {};
}

int allocateBlocks(std::uint8_t** memory, std::size_t size) {
    *memory = nullptr;
    Mapping* mapping = currentMapping;
    if (mapping == nullptr || mapping->address != nullptr) return ARGON2_MEMORY_ALLOCATION_ERROR;
    void* address = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (address == MAP_FAILED) return ARGON2_MEMORY_ALLOCATION_ERROR;
    // The blocks are derived from the password: never in a core dump.
    madvise(address, size, MADV_DONTDUMP);
    *mapping = Mapping{address, size};
    report(address, size, true);
    *memory = static_cast<std::uint8_t*>(address);
    return ARGON2_OK;
}

void freeBlocks(std::uint8_t* memory, std::size_t /*size*/) {
    Mapping* mapping = currentMapping;
    if (mapping != nullptr && mapping->address == memory) unmap(*mapping);
}

// Where the lanes meet after each slice: the last to arrive wakes the others, who sleep
// meanwhile (a spinning wait takes the cores the late lanes need on a busy machine).
class SliceEnd {
public:
    explicit SliceEnd(std::uint32_t lanes) : lanes_(lanes) {}
    void arriveAndWait() {
        std::unique_lock guard(mutex_);
        const std::uint64_t round = round_;
        if (++arrived_ == lanes_) {
            arrived_ = 0;
            ++round_;
            guard.unlock();
            allArrived_.notify_all();
            return;
        }
        allArrived_.wait(guard, [&] { return round_ != round; });
    }

private:
    std::mutex mutex_;
    std::condition_variable allArrived_;
    const std::uint32_t lanes_;
    std::uint32_t arrived_ = 0;
    std::uint64_t round_ = 0;
};

// Every pass over the blocks, lane 0 on the calling thread and each other lane on a thread
// of its own, the lanes meeting after each slice. Returns what kept a lane's thread from
// starting (no lane has filled anything then, and every thread started is joined).
std::optional<ThreadStartFailure> fillLanes(const Argon2Instance& instance) {
    const std::uint32_t lanes = instance.lanes;
    auto fillLane = [&instance](std::uint32_t lane, SliceEnd* sliceEnd) {
        for (std::uint32_t pass = 0; pass < instance.passes; ++pass) {
            for (std::uint8_t slice = 0; slice < ARGON2_SYNC_POINTS; ++slice) {
                fill_segment(&instance, Argon2Position{pass, lane, slice, 0});
                if (sliceEnd != nullptr) sliceEnd->arriveAndWait();
            }
        }
    };
    if (lanes == 1) {
        fillLane(0, nullptr);
        return std::nullopt;
    }

    // The lanes' threads wait until all of them are there: none begins before the last has
    // started, and none begins at all when one cannot start.
    std::mutex mutex;
    std::condition_variable started;
    enum class Start { waiting, go, abandoned } start = Start::waiting;
    SliceEnd sliceEnd(lanes);
    std::vector<PrivateStackThread> threads;
    threads.reserve(lanes - 1);
    std::optional<ThreadStartFailure> failure;
    for (std::uint32_t lane = 1; lane < lanes && !failure; ++lane) {
        try {
            threads.emplace_back([&, lane] {
                {
                    std::unique_lock guard(mutex);
                    started.wait(guard, [&] { return start != Start::waiting; });
                    if (start == Start::abandoned) return;
                }
                fillLane(lane, &sliceEnd);
            });
        } catch (const ThreadNotStarted& notStarted) {
            failure = notStarted.cause;
        }
    }
    {
        const std::lock_guard guard(mutex);
        start = failure ? Start::abandoned : Start::go;
    }
    started.notify_all();
    if (!failure) fillLane(0, &sliceEnd);
    for (PrivateStackThread& thread : threads) thread.join();
    return failure;
}

}  // namespace

Argon2Status argon2id(std::span<std::uint8_t> output, ByteView password, ByteView salt, std::uint32_t passes,
                      std::uint32_t memoryKiB, std::uint32_t lanes) {
    // libargon2 reads the inputs through non-const pointers but writes them only when asked
    // to clear them, which it never is here: the password still makes the server hash.
    argon2_context context{};
    context.out = output.data();
    context.outlen = static_cast<std::uint32_t>(output.size());
    context.pwd = const_cast<std::uint8_t*>(password.data());  // NOLINT(cppcoreguidelines-pro-type-const-cast)
    context.pwdlen = static_cast<std::uint32_t>(password.size());
    context.salt = const_cast<std::uint8_t*>(salt.data());  // NOLINT(cppcoreguidelines-pro-type-const-cast)
    context.saltlen = static_cast<std::uint32_t>(salt.size());
    context.t_cost = passes;
    context.m_cost = memoryKiB;
    context.lanes = lanes;
    context.threads = lanes;
    context.version = ARGON2_VERSION_13;
    context.allocate_cbk = allocateBlocks;
    context.free_cbk = freeBlocks;
    context.flags = ARGON2_DEFAULT_FLAGS;
    const int valid = validate_inputs(&context);
    if (valid != ARGON2_OK) return Argon2Status{valid, false, false};

    // The memory as argon2_ctx lays it out: at least two blocks per segment, and the same
    // number of blocks in every segment.
    const std::uint32_t segments = lanes * ARGON2_SYNC_POINTS;
    const std::uint32_t segmentLength = std::max(memoryKiB, 2 * segments) / segments;
    Argon2Instance instance{};
    instance.version = context.version;
    instance.passes = passes;
    instance.memory_blocks = segmentLength * segments;
    instance.segment_length = segmentLength;
    instance.lane_length = segmentLength * ARGON2_SYNC_POINTS;
    instance.lanes = lanes;
    instance.threads = lanes;
    instance.type = Argon2_id;
    instance.context_ptr = &context;

    Mapping mapping;
    currentMapping = &mapping;
    Argon2Status status;
    const int initialized = initialize(&instance, &context);
    if (initialized != ARGON2_OK) {
        status = Argon2Status{initialized, initialized == ARGON2_MEMORY_ALLOCATION_ERROR, false};
    } else if (const auto failure = fillLanes(instance)) {
        // Every lane's thread is joined: the blocks are wiped and given back.
        free_memory(&context, reinterpret_cast<std::uint8_t*>(instance.memory),  // NOLINT
                    instance.memory_blocks, sizeof(Argon2Block));
        status = Argon2Status{ARGON2_THREAD_FAIL, *failure == ThreadStartFailure::memory,
                              *failure == ThreadStartFailure::threads};
    } else {
        finalize(&context, &instance);  // wipes the blocks and gives them back
    }
    unmap(mapping);
    currentMapping = nullptr;
    return status;
}

void setArgon2MappingObserver(Argon2MappingObserver observer) noexcept {
    mappingObserver.store(observer, std::memory_order_release);
}

}  // namespace davivived::crypto
