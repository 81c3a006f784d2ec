#pragma once
// The requests the host answers before the vault protocol handler is wired in: the
// envelope check, "lock" and "copy". Every other request type is answered "unsupported",
// which the protocol's extension already handles. It is replaced by an adapter over the
// vault protocol handler once that exists (see BrowserHost/README.md).

#include "RequestHandler.hpp"

#include <functional>
#include <string_view>

namespace krvhost {

class ProvisionalRequestHandler final : public RequestHandler {
public:
    /// Puts a value on the clipboard; true when it got there.
    using Copier = std::function<bool(std::string_view value)>;

    explicit ProvisionalRequestHandler(Copier copier) : copier_(std::move(copier)) {}

    boost::json::object handle(const boost::json::object& request) override;

private:
    Copier copier_;
};

}  // namespace krvhost
