// The token endpoint's answers carry secrets (the access token, the refresh token and the
// remember token of the second step): once the answers are read and dropped, no copy of
// any of them stays in the process's memory (not in the answer's body, the parsed tree or
// the records that held them).

#include "davivived/net/VaultApiClient.hpp"

#include "ProcessMemoryScan.hpp"
#include "davivived/net/UrlSession.hpp"
#include "davivived/net/WireRecords.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using namespace davivived;
using corvanta::testing::copiesInProcessMemory;
using corvanta::testing::MaskedSecret;

namespace {

// A token no other part of the program could hold: random letters and digits.
SecureString randomToken() {
    static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device device;
    SecureString token;
    token.reserve(48);
    for (int i = 0; i < 48; ++i) token += kAlphabet[device() % kAlphabet.size()];
    return token;
}

// Hands out its answers in order, each moved out so that the client holds the only copy.
class AnswerQueue final : public UrlSession {
public:
    void add(Bytes body) {
        HttpResponse answer;
        answer.status = 200;
        answer.body = std::move(body);
        answers_.push_back(std::move(answer));
    }
    HttpResponse data(const HttpRequest&) const override {
        const std::lock_guard lock(mutex_);
        HttpResponse answer = std::move(answers_.front());
        answers_.pop_front();
        return answer;
    }

private:
    mutable std::mutex mutex_;
    mutable std::deque<HttpResponse> answers_;
};

// A body built in one buffer of its final size, so that no larger copy is left behind.
Bytes bodyOf(std::initializer_list<std::string_view> pieces) {
    Bytes body;
    body.reserve(1024);
    for (const std::string_view piece : pieces) body.insert(body.end(), piece.begin(), piece.end());
    return body;
}

bool holds(const MaskedSecret& secret, std::string_view text) {
    return text.size() == secret.size() && secret.isAt(reinterpret_cast<const std::uint8_t*>(text.data()));
}

}  // namespace

TEST(TokenAnswerMemory, NoTokenStaysOnceTheAnswersAreDropped) {
    auto session = std::make_shared<AnswerQueue>();
    std::vector<MaskedSecret> secrets;
    {
        const SecureString access = randomToken();
        const SecureString refresh = randomToken();
        const SecureString remember = randomToken();
        const SecureString renewed = randomToken();
        secrets = {{"access token", access},
                   {"refresh token", refresh},
                   {"remember token", remember},
                   {"renewed access token", renewed}};
        session->add(bodyOf({R"({"access_token":")", access, R"(","refresh_token":")", refresh,
                             R"(","Key":"2.k|k|k","TwoFactorToken":")", remember, R"("})"}));
        session->add(
            bodyOf({R"({"access_token":")", renewed, R"(","refresh_token":")", refresh, R"(","expires_in":3600})"}));
    }
    const VaultApiClient client("https://vault.example.com", session);
    {
        const TokenResponse token = client.requestToken("carol@example.com", "hash", "device-1", "web");
        EXPECT_TRUE(holds(secrets[0], token.accessToken));
        ASSERT_TRUE(token.refreshToken.has_value());
        EXPECT_TRUE(holds(secrets[1], *token.refreshToken));
        ASSERT_TRUE(token.twoFactorToken.has_value());
        EXPECT_TRUE(holds(secrets[2], *token.twoFactorToken));
        const RefreshResponse renewal = client.refresh("old", "web");
        EXPECT_TRUE(holds(secrets[3], renewal.accessToken));
    }
    const std::vector<std::string> copies = copiesInProcessMemory(secrets);
    EXPECT_TRUE(copies.empty()) << copies.size() << " copies, first: " << copies.front();
}
