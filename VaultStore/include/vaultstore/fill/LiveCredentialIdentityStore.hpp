#pragma once
// The publisher of the application and the AutoFill plug-in. Linux has no system store of
// AutoFill identities, so this one keeps them in "identities.json" in the vault folder
// (PublishedIdentities), where the plug-in and its driver read them, and only while AutoFill
// is turned on: the file "autofill-enabled" in the vault folder. It holds hosts and user
// names in clear, as the system's store would.
//
// Every call returns at once: the lists are moved into a job that one background thread runs
// later, in the order of the calls, so a removal is never overtaken by an earlier replacement.
// Nothing is reported back; a failed write leaves the previous file as it was. Copies share
// one job queue; the last copy to go waits for the jobs still queued.

#include "vaultstore/fill/CredentialIdentityPublishing.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

namespace vaultstore {

class LiveCredentialIdentityStore final : public CredentialIdentityPublishing {
public:
    /// The file whose presence in the vault folder means AutoFill is turned on.
    static constexpr std::string_view enabledFileName = "autofill-enabled";

    /// Publishes into the vault folder, found afresh for each job (SharedContainer).
    LiveCredentialIdentityStore();
    /// Publishes into the given folder.
    explicit LiveCredentialIdentityStore(std::filesystem::path vaultDirectory);

    /// When AutoFill is on, replaces the file with these identities, written atomically and
    /// 0600; when it is off, leaves everything as it is.
    void replaceAll(std::vector<CredentialDescriptor> credentials, std::vector<PasskeyDescriptor> passkeys) override;
    /// The same, with the file written in full first and renamed into place only through
    /// `guard` (on the store's thread).
    void replaceAllWhile(std::vector<CredentialDescriptor> credentials, std::vector<PasskeyDescriptor> passkeys,
                         const Guard& guard) override;
    /// Deletes the file, whether AutoFill is on or not.
    void removeAll() override;
    /// The same, waiting until the file is gone (and every job handed over before has run).
    void removeAllAndWait() override;

    /// Waits until every job handed over before this call has run (tests, orderly shutdown).
    void waitUntilIdle() const;

private:
    class Worker;
    std::optional<std::filesystem::path> vaultDirectory_;
    std::shared_ptr<Worker> worker_;
};

}  // namespace vaultstore
