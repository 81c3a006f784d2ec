#pragma once
// The "AutoFill from" switch that a system keeps for its credential providers, for Corvanta:
// the file "autofill-enabled" in the vault folder, so that the application, the plug-in's
// driver and the identity publisher all see one answer. Turning it off also deletes the
// published identities ("identities.json"): nothing is offered while AutoFill is off.

#include <filesystem>
#include <optional>

namespace autofill {

class ProviderRegistry {
public:
    /// Over the given vault folder; none = the shared vault folder, found afresh on each call.
    explicit ProviderRegistry(std::optional<std::filesystem::path> vaultDirectory = std::nullopt);

    /// Whether Corvanta is switched on; false when the folder cannot even be found.
    bool isEnabled() const;
    /// Switches Corvanta on (the file, 0600, in a 0700 folder) or off (the file and the
    /// identities go). Throws StorageError when the folder or a file cannot be written or removed.
    void setEnabled(bool enabled) const;

private:
    std::filesystem::path directory(bool create) const;

    std::optional<std::filesystem::path> vaultDirectory_;
};

}  // namespace autofill
