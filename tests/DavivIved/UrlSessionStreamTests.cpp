// The URL session's streamed exchange: a success's body goes to the sink as it arrives, any
// other answer's body stays in the answer, and a sink that stops or throws ends the transfer.

#include "LoopbackHttpServer.hpp"

#include "davivived/net/UrlSession.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using namespace davivived;
using corvanta::testing::LoopbackHttpServer;
using corvanta::testing::RecordedRequest;
using corvanta::testing::ServerReply;

namespace {

// Only the URL is set, so every other request field keeps its default.
HttpRequest get(const LoopbackHttpServer& server, const std::string& path) {
    HttpRequest request;
    request.url = server.baseUrl() + path;
    return request;
}

// A function-local static, so one server is started on first use and shared by every test in this
// file. `/big` answers with 4 << 20 = 4,194,304 bytes of 'x'; any other path gets a 404.
LoopbackHttpServer& server() {
    static LoopbackHttpServer instance([](const RecordedRequest& request) {
        if (request.path == "/big") return ServerReply::text(200, std::string(std::size_t{4} << 20, 'x'));
        return ServerReply::text(404, "not here");
    });
    return instance;
}

TEST(UrlSessionStream, ASuccessfulBodyGoesToTheSinkAndNotIntoTheAnswer) {
    std::size_t received = 0;
    std::size_t chunks = 0;
    // The sink adds up the bytes and counts its calls, returning true to keep receiving. More than
    // one call shows the body was delivered in pieces, and the empty `response.body` shows none of
    // it was also kept.
    const auto response = UrlSession::shared()->stream(get(server(), "/big"), [&](ByteView chunk) {
        received += chunk.size();
        ++chunks;
        return true;
    });
    EXPECT_EQ(response.status, 200);
    EXPECT_TRUE(response.body.empty());
    EXPECT_EQ(received, std::size_t{4} << 20);
    EXPECT_GT(chunks, 1U);
}

TEST(UrlSessionStream, AnotherAnswersBodyStaysInTheAnswer) {
    bool called = false;
    // For a non-success status, the body stays in the answer and the sink is never called.
    const auto response = UrlSession::shared()->stream(get(server(), "/missing"), [&](ByteView) {
        called = true;
        return true;
    });
    EXPECT_EQ(response.status, 404);
    EXPECT_EQ(std::string(response.body.begin(), response.body.end()), "not here");
    EXPECT_FALSE(called);
}

TEST(UrlSessionStream, ASinkThatStopsOrThrowsEndsTheTransfer) {
    std::size_t received = 0;
    try {
        (void)UrlSession::shared()->stream(get(server(), "/big"), [&](ByteView chunk) {
            received += chunk.size();
            return false;
        });
        FAIL() << "a stopped transfer returned";
    } catch (const TransportError& error) {
        EXPECT_EQ(error.code(), TransportError::Code::other);
    }
    EXPECT_LT(received, std::size_t{4} << 20);
    // An exception thrown by the sink reaches the caller as the same `std::runtime_error`, not
    // wrapped as a `TransportError`.
    EXPECT_THROW((void)UrlSession::shared()->stream(get(server(), "/big"),
                                                    [](ByteView) -> bool { throw std::runtime_error("disk full"); }),
                 std::runtime_error);
}

}  // namespace
