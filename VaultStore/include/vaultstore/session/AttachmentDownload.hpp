#pragma once
// Saving one of an item's files, decrypted, to a file a person chose: the whole file or
// nothing, readable by its owner only, never whole in memory.
//
// The encrypted body streams into a temporary file in the destination's folder while its
// MAC is computed; only once the MAC matched is it decrypted, chunk by chunk, into a second
// temporary file there, which is flushed and renamed over the destination in one step.
// Both temporaries are created 0600 with a name beginning ".corvanta-download-" and are
// flock-ed while in use; a cancel, a failure or a lock removes them and leaves an existing
// file of the destination's name as it was. Temporaries a killed program left are removed
// by `sweepLeftovers` (never one a running download holds).

#include "davivived/model/Attachment.hpp"
#include "davivived/net/AttachmentFetcher.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vaultstore {

class AttachmentDownload {
public:
    static constexpr std::string_view kTemporaryPrefix = ".corvanta-download-";
    /// What a person is told about a body that is refused.
    static constexpr std::string_view kDamagedSentence = "This file could not be opened: it is damaged or was changed.";

    /// Why a download ended without its file.
    class Failure : public std::runtime_error {
    public:
        enum class Kind { cancelled, damaged, fileSystem };
        Failure(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
        Kind kind() const noexcept { return kind_; }

    private:
        Kind kind_;
    };

    /// Bytes of the encrypted body received so far; called on the downloading thread.
    using ProgressHandler = std::function<void(std::uint64_t received)>;
    /// Asked between chunks; true stops the download.
    using StopCheck = std::function<bool()>;

    /// Fetches, checks, decrypts and puts the file in place. Blocks (run it off the UI
    /// thread). Throws Failure (cancelled, damaged: a body refused or an attachment whose key
    /// did not open, fileSystem), or what the fetcher throws for the network and the server.
    static void run(const davivived::AttachmentFetcher& fetcher, std::string_view cipherId,
                    const davivived::Attachment& attachment, const std::filesystem::path& destination,
                    const StopCheck& stop, const ProgressHandler& progress);

    /// Removes the download temporaries in `folder` that no running download holds. Never
    /// fails; returns how many it removed.
    static std::size_t sweepLeftovers(const std::filesystem::path& folder) noexcept;
};

}  // namespace vaultstore
