#pragma once
// Turns standard input into answered requests: cuts frames, locks first when the
// application's lock counter moved since the previous request, asks the handler, writes
// one reply frame per request, and says when the host must end (end of input, bad input,
// or a browser that stopped reading). Used only from the session queue.

#include "messaging/FrameReader.hpp"
#include "messaging/RequestHandler.hpp"

#include "davivived/core/Bytes.hpp"
#include "vaultstore/browser/ExtensionSessionHandler.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace krvhost {

class HostRuntime {
public:
    enum class Outcome : std::uint8_t {
        /// Keep reading.
        running,
        /// Standard input ended: exit 0.
        endOfInput,
        /// The browser closed its end of standard output: exit 0, as at the end of input.
        outputClosed,
        /// An oversized frame, a body that is not a JSON object, or a reply that cannot be
        /// written as JSON: exit 1.
        badInput,
    };

    /// Writes one whole reply frame; false when the reader has gone away.
    using ReplyWriter = std::function<bool(std::string_view frame)>;

    /// The largest reply body sent: browsers drop the connection on bigger messages, so a
    /// bigger reply is replaced by a short error reply. The protocol handler keeps to the
    /// same limit with the same answer; the check here covers the bytes actually written.
    static constexpr std::size_t maxReplyLength = vaultstore::ExtensionSessionHandler::maximumReplySize;
    static constexpr std::string_view oversizedReplyError = vaultstore::ExtensionSessionHandler::tooLargeError;

    /// Reads the counter once now: its value is the baseline of the first request.
    HostRuntime(RequestHandler& handler, std::function<std::int64_t()> currentEpoch, ReplyWriter writer);

    /// The reply body to one frame, or nothing when the frame is not a JSON object (or the
    /// reply cannot be serialised). Locks first when the counter moved.
    std::optional<std::string> respond(davivived::ByteView frame);

    /// Handles one chunk of standard input (empty: the input ended). Every outcome other than
    /// `running` has locked the handler already; later calls do nothing and repeat it.
    Outcome processInput(davivived::ByteView chunk);

    /// A lock trigger: the handler drops its decrypted state; the counter baseline stays.
    void sendLock();

    std::int64_t lastEpoch() const noexcept { return lastEpoch_; }

    static int exitStatus(Outcome outcome) noexcept { return outcome == Outcome::badInput ? 1 : 0; }

private:
    Outcome finish(Outcome outcome);

    RequestHandler& handler_;
    std::function<std::int64_t()> currentEpoch_;
    ReplyWriter writer_;
    std::int64_t lastEpoch_;
    FrameReader reader_;
    Outcome outcome_ = Outcome::running;
};

}  // namespace krvhost
