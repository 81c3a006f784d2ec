/*
 * Tests the runtime that takes chunks of browser input, cuts them into frames, passes each JSON
 * request to a protocol handler and writes each reply back as a frame. It reads a lock counter
 * once as a baseline and again before each well-formed request, locking the handler when the value
 * has moved. The fixture builds the runtime lazily and records every written frame; the writer's
 * return value stands for whether the browser still reads. Ending outcomes give the handler one
 * lock request, and exitStatus maps them to 0 or 1.
 */
#include "runtime/HostRuntime.hpp"

#include "ScriptedHandler.hpp"

#include "davivived/json/JsonReader.hpp"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

namespace {

using corvanta::testing::ScriptedHandler;
using krvhost::HostRuntime;
using Outcome = HostRuntime::Outcome;

// The request the runtime hands to the handler whenever it locks; tests look for it in the
// handler's request list.
const std::string lockRequest = R"({"v":1,"type":"lock"})";

std::string frame(std::string_view body) {
    return krvhost::frameReply(body);
}

class HostRuntimeTests : public ::testing::Test {
protected:
    // Built on first use so a test can set epoch_ or outputOpen_ before the runtime reads its
    // baseline at construction.
    HostRuntime& runtime() {
        if (!runtime_) {
            runtime_.emplace(
                handler_, [this] { return epoch_; },
                [this](std::string_view bytes) {
                    written_.emplace_back(bytes);
                    // Returning false tells the runtime the browser has stopped reading.
                    return outputOpen_;
                });
        }
        return *runtime_;
    }
    Outcome send(std::string_view chunk) { return runtime().processInput(davivived::asBytes(chunk)); }
    // The bodies of the frames written so far, each checked to be one whole frame.
    std::vector<std::string> replies() const {
        std::vector<std::string> bodies;
        for (const auto& w : written_) {
            EXPECT_GE(w.size(), 4U);
            const std::string body = w.substr(4);
            // Rebuilding the frame from its body must give the same bytes, proving each write was
            // exactly one whole frame.
            EXPECT_EQ(krvhost::frameReply(body), w);
            bodies.push_back(body);
        }
        return bodies;
    }

    ScriptedHandler handler_;
    std::int64_t epoch_ = 4;
    bool outputOpen_ = true;
    std::vector<std::string> written_;
    std::optional<HostRuntime> runtime_;
};

TEST_F(HostRuntimeTests, InputEndingBeforeAnyRequestLocksOnceAndEndsWithZero) {
    // An empty chunk means the input has ended.
    EXPECT_EQ(send(""), Outcome::endOfInput);
    EXPECT_EQ(HostRuntime::exitStatus(Outcome::endOfInput), 0);
    EXPECT_EQ(handler_.requests(), std::vector{lockRequest});
    EXPECT_TRUE(written_.empty());
    // Nothing more happens once the host is ending.
    EXPECT_EQ(send(frame(R"({"v":1,"type":"list"})")), Outcome::endOfInput);
    EXPECT_EQ(handler_.requests().size(), 1U);
}

TEST_F(HostRuntimeTests, EachRequestOfAChunkGetsItsOwnReplyFrameInOrder) {
    // {} is a well-formed object without a type, so it gets an unsupported reply instead of ending
    // the host.
    EXPECT_EQ(send(frame(R"({"v":1,"type":"unlock"})") + frame("{}") + frame(R"({"v":1,"type":"list"})")),
              Outcome::running);
    EXPECT_EQ(replies(), (std::vector<std::string>{R"({"v":1,"ok":true})", R"({"v":1,"error":"unsupported"})",
                                                   R"({"v":1,"total":0,"items":[]})"}));
    EXPECT_EQ(handler_.lockCount(), 0U);
}

// Starting from baseline 4, each step compares the counter with the last value seen: 5 locks, 5
// again does not, 3 locks, 0 locks, and 0 again does not.
TEST_F(HostRuntimeTests, MovedCounterLocksBeforeTheRequestInEitherDirection) {
    runtime();
    // clang-format off
    const struct { std::int64_t epoch; bool locks; } steps[] = {
        {5, true}, {5, false}, {3, true}, {0, true}, {0, false},  // 0: the file became unreadable
    };
    // clang-format on
    for (const auto& step : steps) {
        written_.clear();
        // Each step unlocks first, so a lock shows up as a locked reply to the list request.
        ASSERT_EQ(send(frame(R"({"v":1,"type":"unlock"})")), Outcome::running);
        epoch_ = step.epoch;
        const std::size_t locksBefore = handler_.lockCount();
        ASSERT_EQ(send(frame(R"({"v":1,"type":"list"})")), Outcome::running);
        EXPECT_EQ(handler_.lockCount() - locksBefore, step.locks ? 1U : 0U) << step.epoch;
        EXPECT_EQ(replies().back(), step.locks ? R"({"v":1,"error":"locked"})" : R"({"v":1,"total":0,"items":[]})");
        EXPECT_EQ(runtime().lastEpoch(), step.epoch);
    }
}

TEST_F(HostRuntimeTests, CounterIsNotReadForMalformedRequests) {
    int reads = 0;
    HostRuntime runtime(
        handler_, [&] { return ++reads; }, [](std::string_view) { return true; });
    // The constructor already read the counter once to set its baseline.
    EXPECT_EQ(reads, 1);  // the baseline
    EXPECT_EQ(runtime.processInput(davivived::asBytes(frame("[1]"))), Outcome::badInput);
    EXPECT_EQ(reads, 1);
}

TEST_F(HostRuntimeTests, BadInputLocksAndEndsWithOneAfterTheRepliesBeforeIt) {
    // clang-format off
    const std::string_view badBodies[] = {
        "[1]", "1", "\"text\"", "null", "{", "", "{\"v\":1,}", "{\"a\":\"\xff\"}", "{} {}",
    };
    // clang-format on
    for (const auto body : badBodies) {
        ScriptedHandler handler;
        std::vector<std::string> written;
        HostRuntime runtime(
            handler, [] { return 0; },
            [&](std::string_view bytes) {
                written.emplace_back(bytes);
                return true;
            });
        // The status frame before the bad one is handled and answered, while the frame after it
        // never reaches the handler; the bad frame itself only brings the lock request.
        const Outcome outcome = runtime.processInput(
            davivived::asBytes(frame(R"({"v":1,"type":"status"})") + frame(body) + frame(R"({"v":1,"type":"x"})")));
        EXPECT_EQ(outcome, Outcome::badInput) << body;
        EXPECT_EQ(HostRuntime::exitStatus(outcome), 1);
        EXPECT_EQ(written.size(), 1U) << "only the reply to the frame before the bad one: " << body;
        EXPECT_EQ(handler.requests(), (std::vector<std::string>{R"({"v":1,"type":"status"})", lockRequest}));
    }
}

TEST_F(HostRuntimeTests, ObjectsNestedBeyondTheLibraryLimitAreBadInput) {
    // Depth d wraps 1 in d objects; depth 2 gives {"a":{"a":1}}.
    const auto nested = [](std::size_t depth) {
        std::string body;
        for (std::size_t i = 0; i < depth; ++i) body += R"({"a":)";
        body += "1" + std::string(depth, '}');
        return body;
    };
    ASSERT_EQ(send(frame(nested(davivived::json::maxNestingDepth))), Outcome::running);
    EXPECT_EQ(replies().back(), R"({"v":1,"error":"unsupported"})");
    EXPECT_EQ(send(frame(nested(davivived::json::maxNestingDepth + 1))), Outcome::badInput);
}

TEST_F(HostRuntimeTests, OversizedFrameLocksAndEndsWithoutAnyReply) {
    // The length bytes 01 00 10 00 decode to 0x100001, one past a mebibyte, so the reader throws
    // and the good {} frame before it gets no reply.
    EXPECT_EQ(send(frame("{}") + std::string("\x01\x00\x10\x00", 4)), Outcome::badInput);
    EXPECT_TRUE(written_.empty());
    EXPECT_EQ(handler_.requests(), std::vector{lockRequest});
}

TEST_F(HostRuntimeTests, RepliesAboveOneMebibyteBecomeAShortError) {
    // room is the value size that makes a {"v":1,"value":"..."} reply exactly maxReplyLength long,
    // as the size check below confirms.
    const std::size_t room = HostRuntime::maxReplyLength - std::string_view(R"({"v":1,"value":""})").size();
    ASSERT_EQ(send(frame(R"({"v":1,"type":"fill","size":)" + std::to_string(room) + "}")), Outcome::running);
    EXPECT_EQ(replies().back().size(), HostRuntime::maxReplyLength);
    ASSERT_EQ(send(frame(R"({"v":1,"type":"fill","size":)" + std::to_string(room + 1) + "}")), Outcome::running);
    // One byte over the limit replaces the reply with a short error, and the host keeps running.
    EXPECT_EQ(replies().back(), R"({"v":1,"error":"The answer is too large for the browser."})");
}

TEST_F(HostRuntimeTests, ReplyThatIsNotJsonEndsTheHostLikeBadInput) {
    EXPECT_EQ(send(frame(R"({"v":1,"type":"broken"})")), Outcome::badInput);
    EXPECT_TRUE(written_.empty());
    EXPECT_EQ(handler_.lockCount(), 1U);
}

TEST_F(HostRuntimeTests, BrowserThatStoppedReadingEndsTheHostLikeTheEndOfInput) {
    outputOpen_ = false;
    // The first reply cannot be written, so the list request never reaches the handler; only the
    // lock follows.
    EXPECT_EQ(send(frame(R"({"v":1,"type":"unlock"})") + frame(R"({"v":1,"type":"list"})")), Outcome::outputClosed);
    EXPECT_EQ(HostRuntime::exitStatus(Outcome::outputClosed), 0);
    EXPECT_EQ(handler_.requests(), (std::vector<std::string>{R"({"v":1,"type":"unlock"})", lockRequest}));
}

TEST_F(HostRuntimeTests, LockTriggerLocksWithoutMovingTheCounterBaseline) {
    ASSERT_EQ(send(frame(R"({"v":1,"type":"unlock"})")), Outcome::running);
    // A lock trigger locks the handler without reading the counter, so the baseline stays at 4.
    runtime().sendLock();
    EXPECT_EQ(runtime().lastEpoch(), 4);
    ASSERT_EQ(send(frame(R"({"v":1,"type":"list"})")), Outcome::running);
    EXPECT_EQ(replies().back(), R"({"v":1,"error":"locked"})");
    EXPECT_EQ(handler_.lockCount(), 1U);
}

}  // namespace
