#pragma once
// Serves the product's browser extension: turns each decoded request object into exactly
// one reply object ({"v":1, ...} or {"v":1,"error":...}). Keeps the decrypted vault while
// the browser side has it unlocked, and forgets it at the first request that arrives
// after the idle timeout (no timer runs), or once the folder no longer holds the vault
// (the application logged out). Knows nothing of transport or framing.
//
// Not thread-safe: its owner makes every call from one thread or one serial queue.

#include "vaultstore/extension/ExtensionVaultUnlocker.hpp"

#include "davivived/core/Instant.hpp"
#include "davivived/model/VaultItem.hpp"

#include <boost/json/object.hpp>
#include <boost/json/storage_ptr.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace platform {
class Authenticator;
}

namespace vaultstore {

class BrowserDraftStore;

class ExtensionSessionHandler {
public:
    /// Puts text on the clipboard; true when it really got there.
    using Copier = std::function<bool(std::string_view)>;

    /// The largest reply a browser accepts on its native-messaging port (it closes the port
    /// on a bigger one).
    static constexpr std::size_t maximumReplySize = std::size_t{1024} * 1024;
    /// The answer that stands in for one that would be bigger than maximumReplySize once
    /// written as compact JSON; the extension can then ask for smaller pages.
    static constexpr std::string_view tooLargeError = "The answer is too large for the browser.";

    /// `authenticator`: the device-owner check in front of the stored key; none = the
    /// stored-key unlock is never available. `draftStore` and `copier` may be absent.
    /// `replyStorage`: the memory of every answer that carries vault content or a generated
    /// password (a list page, the fill values, "generate"), so that its owner can have it
    /// wiped when the answer goes; the default heap when none is given.
    ExtensionSessionHandler(ExtensionVaultUnlocker unlocker, std::chrono::duration<double> idleTimeout,
                            std::shared_ptr<BrowserDraftStore> draftStore, Copier copier,
                            std::shared_ptr<platform::Authenticator> authenticator = nullptr,
                            boost::json::storage_ptr replyStorage = {});

    /// Answers one request dated `now`. Never throws.
    boost::json::object handle(const boost::json::object& request, davivived::Instant now);

    bool isUnlocked() const noexcept { return items_.has_value(); }

private:
    /// `folderHoldsVault`: what the request's check of the folder found.
    boost::json::object dispatch(std::string_view type, const boost::json::object& request, davivived::Instant now,
                                 bool folderHoldsVault);
    boost::json::object status(davivived::Instant now, bool folderHoldsVault) const;
    boost::json::object unlockPassword(const boost::json::object& request);
    boost::json::object unlockBiometric();
    boost::json::object list(const boost::json::object& request) const;
    boost::json::object fill(const boost::json::object& request, davivived::Instant now) const;
    boost::json::object recordFill(const boost::json::object& request) const;
    boost::json::object stash(const boost::json::object& request) const;
    boost::json::object copy(const boost::json::object& request) const;
    void lock();
    /// Locks when a vault is held and the folder no longer holds one (a log-out's mark, or
    /// "vault.json" gone); whether the folder holds one.
    bool lockUnlessVaultStands();

    ExtensionVaultUnlocker unlocker_;
    std::shared_ptr<BrowserDraftStore> draftStore_;
    Copier copier_;
    std::shared_ptr<platform::Authenticator> authenticator_;
    boost::json::storage_ptr replyStorage_;
    std::optional<std::vector<davivived::VaultItem>> items_;
    std::optional<davivived::Instant> lastActivity_;
    std::chrono::duration<double> idleTimeout_;
};

}  // namespace vaultstore
