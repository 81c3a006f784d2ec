#pragma once
// The host's request handler: the vault's browser protocol handler, asked with the time at
// which each request (or lock trigger) reaches it on the session queue.

#include "messaging/RequestHandler.hpp"

#include "vaultstore/browser/ExtensionSessionHandler.hpp"

#include "davivived/core/Instant.hpp"

#include <functional>

namespace krvhost {

class VaultRequestHandler final : public RequestHandler {
public:
    using Clock = std::function<davivived::Instant()>;

    /// `clock`: the date of each request; the idle rule and the cache age read it.
    VaultRequestHandler(vaultstore::ExtensionSessionHandler& handler, Clock clock)
        : handler_(handler), clock_(std::move(clock)) {}

    boost::json::object handle(const boost::json::object& request) override {
        return handler_.handle(request, clock_());
    }

private:
    vaultstore::ExtensionSessionHandler& handler_;
    Clock clock_;
};

}  // namespace krvhost
