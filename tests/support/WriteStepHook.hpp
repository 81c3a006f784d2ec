#pragma once
// The file writer's step hook, set for the life of one object: what a test runs at each step
// of every write in this process (to hold a write, fail it, or look at the folder meanwhile).

#include "vaultstore/storage/AtomicFileWriter.hpp"

#include <filesystem>
#include <functional>
#include <utility>

namespace corvanta::testing {

class WriteStepHook {
public:
    using Hook = std::function<void(vaultstore::AtomicFileWriter::Testing::Step, const std::filesystem::path& target)>;

    explicit WriteStepHook(Hook hook) { vaultstore::AtomicFileWriter::Testing::setStepHook(std::move(hook)); }
    ~WriteStepHook() { vaultstore::AtomicFileWriter::Testing::setStepHook({}); }
    WriteStepHook(const WriteStepHook&) = delete;
    WriteStepHook& operator=(const WriteStepHook&) = delete;
};

}  // namespace corvanta::testing
