// Scanned one-time-code seeds: which texts are accepted, the issuer and account a link
// names, and how a seed fills an item form.

#include "vaultstore/items/TotpSeed.hpp"

#include "vaultstore/items/ItemForm.hpp"

#include <gtest/gtest.h>

using namespace davivived;
using vaultstore::ItemForm;
using vaultstore::TotpSeed;

namespace {

// A Base32 secret, used both as a bare seed and as the secret member of the links built below.
constexpr const char* kSecret = "JBFHX9CSUMMI2IFV";

// Only the label and query of a link vary between cases, so this prefix is fixed here.
std::string link(std::string_view rest) {
    return std::string("otpauth://totp/") + std::string(rest);
}

// Surrounding spaces, tabs, carriage returns and newlines are trimmed, and raw keeps the trimmed
// text. A bare secret names neither issuer nor account.
TEST(TotpSeedTests, BareSecretIsKeptTrimmedWithoutIssuerOrAccount) {
    const auto seed = TotpSeed::parse(std::string(" \n") + kSecret + "\t\r\n ");
    ASSERT_TRUE(seed);
    EXPECT_EQ(std::string_view(seed->raw), kSecret);
    EXPECT_EQ(seed->issuer, std::nullopt);
    EXPECT_EQ(seed->account, std::nullopt);
}

// The label is percent-decoded, stripped of slashes, and split at its first colon into issuer and
// account, each piece trimmed and dropped when empty. A non-blank issuer query item, looked up
// case-insensitively and only its first occurrence, overrides the label's issuer.
TEST(TotpSeedTests, IssuerAndAccountFromTheLabelAndTheQuery) {
    struct Case {
        std::string text;
        std::optional<std::string> issuer;
        std::optional<std::string> account;
    };
    const std::string secret = std::string("secret=") + kSecret;
    const Case cases[] = {
        {link("Acme:ann@example.org?" + secret), "Acme", "ann@example.org"},
        {link("Acme:ann?" + secret + "&issuer=%20%20"), "Acme", "ann"},            // blank issuer item
        {link("Acme:ann?" + secret + "&ISSUER=%20Big%20Co%20"), "Big Co", "ann"},  // the item, trimmed
        {link("Acme:ann?issuer=&" + secret), "Acme", "ann"},                       // empty issuer item
        {link("Acme:ann?issuer&" + secret), "Acme", "ann"},                        // no value
        {link("Acme:ann?issuer=%20&" + secret + "&issuer=Later"), "Acme", "ann"},  // only the first item counts
        {link("ann?" + secret), std::nullopt, "ann"},                              // no colon
        {link("ann?" + secret + "&issuer=Acme"), "Acme", "ann"},
        {link("Acme:?" + secret), std::nullopt, "Acme"},              // ends in its only colon
        {link(":ann?" + secret), std::nullopt, "ann"},                // empty pieces do not count
        {link("Acme%20Co%3A%20ann%20?" + secret), "Acme Co", "ann"},  // decoded, then trimmed
        {link("Acme:ann:extra?" + secret), "Acme", "ann:extra"},      // the second piece keeps colons
        {link("Acme:%20?" + secret), "Acme", std::nullopt},           // a blank account is none
        {link("/Acme:ann/?" + secret), "Acme", "ann"},                // slashes around the label
        {link("?" + secret), std::nullopt, std::nullopt},             // no label
        {"OTPAUTH://TOTP/Acme:ann?" + secret, "Acme", "ann"},         // capitals
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The padding added here is trimmed away, and raw keeps the whole link text, not just the
        // secret.
        const auto seed = TotpSeed::parse("  " + c.text + "\n");
        ASSERT_TRUE(seed);
        EXPECT_EQ(std::string_view(seed->raw), c.text);
        EXPECT_EQ(seed->issuer, c.issuer);
        EXPECT_EQ(seed->account, c.account);
    }
}

// Refused inputs include empty or blank text, a secret that is not Base32, a counter-based link, a
// secret the parser rejects, a space in the label that stops the text from reading as an address,
// and a link without its double slash after the scheme.
TEST(TotpSeedTests, RefusesTextsThatGiveNoTimeBasedCodes) {
    const std::string secret = std::string("secret=") + kSecret;
    for (const std::string& text : {
             std::string(""),
             std::string("   \n"),
             std::string("not base32!"),
             "otpauth://hotp/Acme:ann?" + secret + "&counter=1",  // counter-based
             link("Acme:ann?secret=!!"),                          // the parser refuses it
             link("Acme ann?" + secret),                          // a space: not an address
             "otpauth:totp/Acme:ann?" + secret,                   // no host
             std::string("\xFF\xFE\x80"),
         }) {
        EXPECT_EQ(TotpSeed::parse(text), std::nullopt) << text;
    }
}

// A new login takes the issuer as its name, else the account, else One-Time Code. The username is
// the account or empty, and the seed field holds the raw text.
TEST(TotpSeedTests, NewLoginFormFromASeed) {
    struct Case {
        std::string text;
        std::string name;
        std::string username;
    };
    const std::string secret = std::string("secret=") + kSecret;
    const Case cases[] = {
        {kSecret, "One-Time Code", ""},
        {link("Acme:ann?" + secret), "Acme", "ann"},
        {link("ann?" + secret), "ann", "ann"},
    };
    for (const Case& c : cases) {
        // Each case here is one the parser accepts, so dereferencing the result is valid.
        const ItemForm form = ItemForm::newLoginWith(*TotpSeed::parse(c.text));
        ItemForm expected(ItemKind::login);
        expected.name = c.name;
        expected.username = c.username;
        expected.totpSeed.assign(c.text.data(), c.text.size());
        EXPECT_EQ(form, expected) << c.text;
    }
}

// apply always replaces the seed but fills name and username only when they are empty; the
// password is never touched.
TEST(TotpSeedTests, ApplyingASeedFillsOnlyWhatIsEmpty) {
    const TotpSeed seed = *TotpSeed::parse(link("Acme:ann?secret=JBFHX9CSUMMI2IFV"));

    ItemForm filled = ItemForm(ItemKind::login);
    filled.name = "Mail";
    filled.username = "me";
    filled.totpSeed = "OLDSEED";
    filled.password = "pw";
    ItemForm expected = filled;
    expected.totpSeed = seed.raw;
    filled.apply(seed);
    EXPECT_EQ(filled, expected);  // only the seed changed

    ItemForm blank(ItemKind::login);
    // A name of one space counts as filled, so the issuer does not replace it, while the empty
    // username still takes the account.
    blank.name = " ";  // not empty: kept
    blank.apply(seed);
    EXPECT_EQ(blank.name, " ");
    EXPECT_EQ(blank.username, "ann");

    ItemForm empty(ItemKind::login);
    empty.apply(*TotpSeed::parse(link("ann?secret=JBFHX9CSUMMI2IFV")));
    EXPECT_EQ(empty.name, "ann");  // no issuer: the account
    EXPECT_EQ(empty.username, "ann");

    ItemForm bare(ItemKind::login);
    // A bare secret names neither issuer nor account, so only the seed changes.
    bare.apply(*TotpSeed::parse(kSecret));
    EXPECT_EQ(bare.name, "");
    EXPECT_EQ(bare.username, "");
    EXPECT_EQ(std::string_view(bare.totpSeed), kSecret);
}

}  // namespace
