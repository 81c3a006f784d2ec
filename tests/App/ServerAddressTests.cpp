// The login screen's reading of a typed server address: what is refused, what gets
// "https://" in front, and that an accepted address is passed on exactly as typed.

#include "corvanta/unlock/ServerAddress.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

struct Case {
    const char* typed;
    std::optional<std::string> expected;
};

std::ostream& operator<<(std::ostream& out, const Case& c) {
    return out << '"' << c.typed << '"';
}

class NormalizedServerURL : public ::testing::TestWithParam<Case> {};

TEST_P(NormalizedServerURL, GivesTheExpectedURL) {
    EXPECT_EQ(corvanta::normalizedServerURL(GetParam().typed), GetParam().expected);
}

const std::optional<std::string> refused;

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, NormalizedServerURL, ::testing::Values(
    // Blanks around the address are dropped; blanks alone or inside are refused.
    Case{"", refused},
    Case{"   ", refused},
    Case{" \t\n", refused},
    Case{"\u00a0\u2003", refused},
    Case{"  vault.example.com\t", "https://vault.example.com"},
    Case{"\n https://vault.example.com \r\n", "https://vault.example.com"},
    Case{"\u00a0vault.example.com\u2003", "https://vault.example.com"},
    Case{"vault example.com", refused},
    Case{"https://vault.example.com/a b", refused},
    Case{"vault.example\t.com", refused},
    // A missing scheme becomes https; http stays http; the scheme's case is kept.
    Case{"vault.example.com", "https://vault.example.com"},
    Case{"http://localhost:8080", "http://localhost:8080"},
    Case{"HTTPS://Vault.Example.com", "HTTPS://Vault.Example.com"},
    Case{"HtTp://127.0.0.1", "HtTp://127.0.0.1"},
    // "http:" or "https:" without the two slashes.
    Case{"http:x", refused},
    Case{"https:vault.example.com", refused},
    Case{"HTTP:/vault.example.com", refused},
    Case{"https:", refused},
    // Another scheme gains "https://" in front and then reads as user information.
    Case{"mailto:a@b.c", refused},
    // Ports and paths are kept as typed, trailing slash included or not.
    Case{"vault.example.com:8443", "https://vault.example.com:8443"},
    Case{"https://vault.example.com/vault", "https://vault.example.com/vault"},
    Case{"https://vault.example.com/vault/", "https://vault.example.com/vault/"},
    Case{"http://[::1]:8080/api", "http://[::1]:8080/api"},
    Case{"https://vault.example.com:80a", refused},
    // User information, "@" in the host, query and fragment, even empty ones.
    Case{"user@vault.example.com", refused},
    Case{"https://user:secret@vault.example.com", refused},
    Case{"https://@vault.example.com", refused},
    Case{"https://vault%40example.com", refused},
    Case{"https://vault.example.com?", refused},
    Case{"https://vault.example.com/?a=1", refused},
    Case{"https://vault.example.com#", refused},
    Case{"https://vault.example.com/#top", refused},
    // No host.
    Case{"https://", refused},
    Case{"http:///path", refused},
    Case{"/vault", refused},
    Case{"https://vault.example.com/<x>", refused}));
// clang-format on

}  // namespace
