/*
 * processInput feeds chunks to the FrameReader, answers each complete frame through respond,
 * frames and writes the reply, and wipes both reply buffers after writing. respond parses with a
 * wiping allocator and locks the handler first if the epoch counter moved. It then serialises the
 * reply and swaps in a short error reply when the body is too long. Every ending goes through
 * finish, which locks and records the outcome.
 */
#include "runtime/HostRuntime.hpp"

#include "messaging/WipingMemoryResource.hpp"

#include "davivived/json/JsonReader.hpp"
#include "davivived/json/JsonWriter.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

namespace krvhost {
namespace {

boost::json::object lockMessage() {
    return boost::json::object{{"v", 1}, {"type", "lock"}};
}

}  // namespace

HostRuntime::HostRuntime(RequestHandler& handler, std::function<std::int64_t()> currentEpoch, ReplyWriter writer)
    : handler_(handler),
      currentEpoch_(std::move(currentEpoch)),
      writer_(std::move(writer)),
      lastEpoch_(currentEpoch_()) {}

// The lock reply is discarded; the handler only needs the trigger.
void HostRuntime::sendLock() {
    (void)handler_.handle(lockMessage());
}

std::optional<std::string> HostRuntime::respond(davivived::ByteView frame) {
    // UTF-8 checked, nesting limited as everywhere else; the tree's memory is wiped when
    // the request is done with.
    boost::json::parse_options options;
    options.max_depth = davivived::json::maxNestingDepth;
    options.allow_invalid_utf8 = false;
    options.allow_comments = false;
    options.allow_trailing_commas = false;
    boost::system::error_code error;
    const boost::json::value parsed = boost::json::parse(
        davivived::asText(frame), error, boost::json::make_shared_resource<WipingMemoryResource>(), options);
    // Malformed JSON, or a root that is not an object such as [1], yields nothing, which
    // processInput turns into badInput.
    if (error) return std::nullopt;
    const boost::json::object* request = parsed.if_object();
    if (request == nullptr) return std::nullopt;

    const std::int64_t epoch = currentEpoch_();
    // The counter is checked per request. For example, with a baseline of 3 and a current value of
    // 4, the handler is locked, the baseline becomes 4, and then the request is answered.
    if (epoch != lastEpoch_) {
        lastEpoch_ = epoch;
        sendLock();
    }
    boost::json::value reply = handler_.handle(*request);
    std::string body;
    try {
        body = davivived::json::write(reply);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // The replacement reply is tiny, so it needs no check of its own.
    if (body.size() > maxReplyLength) {
        body =
            davivived::json::write(boost::json::value(boost::json::object{{"v", 1}, {"error", oversizedReplyError}}));
    }
    return body;
}

HostRuntime::Outcome HostRuntime::finish(Outcome outcome) {
    sendLock();
    outcome_ = outcome;
    return outcome;
}

HostRuntime::Outcome HostRuntime::processInput(davivived::ByteView chunk) {
    // Once an outcome is recorded, later chunks only repeat it.
    if (outcome_ != Outcome::running) return outcome_;
    if (chunk.empty()) return finish(Outcome::endOfInput);
    std::vector<davivived::SecureBytes> frames;
    try {
        frames = reader_.append(chunk);
    } catch (const FrameError&) {
        return finish(Outcome::badInput);
    }
    for (const davivived::SecureBytes& frame : frames) {
        std::optional<std::string> reply = respond(frame);
        // Frames already cut after a bad one are never answered.
        if (!reply) return finish(Outcome::badInput);
        // Replies carry the vault's secrets: neither copy outlives its write.
        std::string framed = frameReply(*reply);
        davivived::secureWipe(reply->data(), reply->size());
        const bool written = writer_(framed);
        davivived::secureWipe(framed.data(), framed.size());
        if (!written) return finish(Outcome::outputClosed);
    }
    return Outcome::running;
}

}  // namespace krvhost
