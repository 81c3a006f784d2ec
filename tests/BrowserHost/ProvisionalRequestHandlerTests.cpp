/*
 * Tests that ProvisionalRequestHandler answers a lock or copy request only when it carries the
 * integer version 1, and calls every other request unsupported. The handler is given a copier
 * callback, and a copy reply depends on what that callback returns.
 */
#include "ProvisionalRequestHandler.hpp"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

namespace {

// Replies are compared as serialized text, so the order of the reply's keys matters too.
std::string answer(krvhost::ProvisionalRequestHandler& handler, std::string_view request) {
    return boost::json::serialize(handler.handle(boost::json::parse(request).as_object()));
}

TEST(ProvisionalRequestHandlerTests, AnswersLockAndCopyAndCallsEverythingElseUnsupported) {
    std::vector<std::string> copied;
    bool copierWorks = true;
    // The copier keeps every value it receives and returns copierWorks, so the test can see which
    // requests reached it and make it fail later.
    krvhost::ProvisionalRequestHandler handler([&](std::string_view value) {
        copied.emplace_back(value);
        return copierWorks;
    });
    // clang-format off
    const struct { std::string_view request; std::string_view reply; } cases[] = {
        {R"({"v":1,"type":"lock"})", R"({"v":1,"ok":true})"},
        {R"({"v":1,"type":"copy","value":"pw"})", R"({"v":1,"ok":true})"},
        {R"({"v":1,"type":"copy","value":""})", R"({"v":1,"error":"unsupported"})"},
        {R"({"v":1,"type":"copy","value":7})", R"({"v":1,"error":"unsupported"})"},
        {R"({"v":1,"type":"copy"})", R"({"v":1,"error":"unsupported"})"},
        {R"({"v":1,"type":"status"})", R"({"v":1,"error":"unsupported"})"},
        {R"({"v":1,"type":"Lock"})", R"({"v":1,"error":"unsupported"})"},
        {R"({"v":2,"type":"lock"})", R"({"v":1,"error":"unsupported"})"},
        {R"({"v":"1","type":"lock"})", R"({"v":1,"error":"unsupported"})"},
        {R"({"v":1.0,"type":"lock"})", R"({"v":1,"error":"unsupported"})"},
        {R"({"type":"lock"})", R"({"v":1,"error":"unsupported"})"},
        {R"({"v":1})", R"({"v":1,"error":"unsupported"})"},
        {R"({})", R"({"v":1,"error":"unsupported"})"},
    };
    // clang-format on
    for (const auto& c : cases) EXPECT_EQ(answer(handler, c.request), c.reply) << c.request;
    // Only the one valid copy reached the copier: an empty, non-string or missing value is refused
    // before any call.
    EXPECT_EQ(copied, std::vector<std::string>{"pw"});

    // A copier that returns false turns a valid copy into the clipboard error rather than
    // unsupported.
    copierWorks = false;
    EXPECT_EQ(answer(handler, R"({"v":1,"type":"copy","value":"pw"})"),
              R"({"v":1,"error":"Could not copy to the clipboard."})");
}

TEST(ProvisionalRequestHandlerTests, WithoutACopierCopyIsUnsupported) {
    krvhost::ProvisionalRequestHandler handler(nullptr);
    EXPECT_EQ(answer(handler, R"({"v":1,"type":"copy","value":"pw"})"), R"({"v":1,"error":"unsupported"})");
}

}  // namespace
