// The server's answer records and their lenient decoding: candidate keys in order, the
// first non-null value wins, a wrong JSON kind fails, a missing required member fails
// with the text that names every candidate key.

#include "davivived/json/DecodingError.hpp"
#include "davivived/json/JsonReader.hpp"
#include "davivived/json/JsonWriter.hpp"
#include "davivived/net/WireRecords.hpp"
#include "json/JsonScanner.hpp"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using namespace davivived;

namespace {

// Checks that the server's response records decode the same content whether their keys are spelled
// in camelCase or with a capitalised first letter, and whether the record is decoded into the
// copying form or the view form. It also checks that each failure reports the right kind, coding
// path, key and text. `decode` and `failureOf` turn a body into a record or into a flattened
// `Failure`. `toJson` and `putEach` re-encode a decoded record under camelCase names, so it can be
// compared with the parsed input. `capitalisingKeys` builds the second spelling from the first.
// The table tests run each row under `SCOPED_TRACE`, so a failing expectation names its body.
template <typename T>
T decode(const std::string& body) {
    // The body goes in as a `string_view` over the caller's string, which must stay alive for the
    // whole call.
    return json::decodeBody<T>(std::string_view(body));
}

// A `DecodingError` reduced to plain values, so a table row can state its expected failure as a
// literal and compare it member by member.
struct Failure {
    DecodingError::Case kind;
    std::string key;          // keyNotFound only
    std::string description;  // empty: not checked
    std::string path;         // describeCodingPath form
};

template <typename T>
std::optional<Failure> failureOf(const std::string& body) {
    // The decoded value is thrown away; only whether decoding throws, and how, matters here.
    try {
        (void)decode<T>(body);
    } catch (const DecodingError& error) {
        // The coding path is turned into text, such as "<root>", "ciphers[1]" or
        // "login.uris[0].match", as the failure rows expect.
        return Failure{error.kind(), error.key(), error.debugDescription(), describeCodingPath(error.codingPath())};
    }
    // A body that decodes without throwing yields no value, which `FailureTable` treats as a
    // failed row.
    return std::nullopt;
}

// A test-side encoding of the records under their camelCase member names, written
// independently of the decoders, so that a member read from a wrong key shows up.
template <WireText Text>
void put(boost::json::object& o, const char* key, const std::optional<Text>& v) {
    // An absent optional writes no key at all rather than null, so a member the input left out
    // stays out of the comparison, as with the second uri in `fullCipher`, which has only "match".
    // Converting to `string_view` lets both text forms produce the same JSON string.
    if (v) o[key] = std::string_view(*v);
}
void put(boost::json::object& o, const char* key, const std::optional<std::int64_t>& v) {
    // Integer members such as "match", "type" and "reprompt" are written as JSON integers, so they
    // compare equal to the parsed numbers.
    if (v) o[key] = *v;
}

// A list of records, each encoded by `encode` into an object of its own.
template <typename Record, typename Encode>
void putEach(boost::json::object& o, const char* key, const std::optional<std::vector<Record>>& records,
             Encode encode) {
    // An absent list writes nothing, while an empty list still writes `[]`, so the comparison
    // tells "absent" apart from "empty".
    if (!records) return;
    boost::json::array a;
    for (const auto& record : *records) {
        boost::json::object e;
        encode(e, record);
        // Each element gets its own object, filled by the record-specific `encode` lambda.
        a.push_back(std::move(e));
    }
    o[key] = std::move(a);
}

// Either form of the records: their texts or views into a flat value.
template <WireText Text>
boost::json::object toJson(const BasicCipherResponse<Text>& c) {
    boost::json::object o;
    // `id` and `type` are written unconditionally because the record holds them as plain values,
    // not optionals.
    o["id"] = std::string_view(c.id);
    o["type"] = c.type;
    put(o, "name", c.name);
    put(o, "notes", c.notes);
    put(o, "key", c.key);
    if (c.login) {
        boost::json::object l;
        put(l, "username", c.login->username);
        put(l, "password", c.login->password);
        put(l, "totp", c.login->totp);
        putEach(l, "uris", c.login->uris, [](boost::json::object& e, const BasicUriData<Text>& u) {
            put(e, "uri", u.uri);
            put(e, "match", u.match);
        });
        putEach(l, "fido2Credentials", c.login->fido2Credentials,
                [](boost::json::object& e, const BasicFido2CredentialData<Text>& f) {
                    put(e, "credentialId", f.credentialId);
                    put(e, "keyType", f.keyType);
                    put(e, "keyAlgorithm", f.keyAlgorithm);
                    put(e, "keyCurve", f.keyCurve);
                    put(e, "keyValue", f.keyValue);
                    put(e, "rpId", f.rpId);
                    put(e, "rpName", f.rpName);
                    // In this encoding, `counter` and `discoverable` are texts like the other
                    // passkey members, which is why `fullCipher` gives them string values.
                    put(e, "counter", f.counter);
                    put(e, "userHandle", f.userHandle);
                    put(e, "userName", f.userName);
                    put(e, "userDisplayName", f.userDisplayName);
                    put(e, "discoverable", f.discoverable);
                    put(e, "creationDate", f.creationDate);
                });
        o["login"] = std::move(l);
    }
    // `favorite` is always written; a decoded record holds false when the input had no value.
    o["favorite"] = c.favorite;
    put(o, "folderId", c.folderId);
    put(o, "revisionDate", c.revisionDate);
    put(o, "deletedDate", c.deletedDate);
    putEach(o, "fields", c.fields, [](boost::json::object& e, const BasicFieldData<Text>& f) {
        put(e, "name", f.name);
        put(e, "value", f.value);
        put(e, "type", f.type);
        put(e, "linkedId", f.linkedId);
    });
    if (c.card) {
        boost::json::object e;
        put(e, "cardholderName", c.card->cardholderName);
        put(e, "brand", c.card->brand);
        put(e, "number", c.card->number);
        put(e, "expMonth", c.card->expMonth);
        put(e, "expYear", c.card->expYear);
        put(e, "code", c.card->code);
        o["card"] = std::move(e);
    }
    if (c.identity) {
        const auto& i = *c.identity;
        boost::json::object e;
        put(e, "title", i.title);
        put(e, "firstName", i.firstName);
        put(e, "middleName", i.middleName);
        put(e, "lastName", i.lastName);
        put(e, "address1", i.address1);
        put(e, "address2", i.address2);
        put(e, "address3", i.address3);
        put(e, "city", i.city);
        put(e, "state", i.state);
        put(e, "postalCode", i.postalCode);
        put(e, "country", i.country);
        put(e, "company", i.company);
        put(e, "email", i.email);
        put(e, "phone", i.phone);
        put(e, "ssn", i.ssn);
        put(e, "username", i.username);
        put(e, "passportNumber", i.passportNumber);
        put(e, "licenseNumber", i.licenseNumber);
        o["identity"] = std::move(e);
    }
    // The secure note carries only its integer type, so `fullCipher`'s `{"type": 0}` round-trips
    // through it.
    if (c.secureNote) {
        boost::json::object e;
        put(e, "type", c.secureNote->type);
        o["secureNote"] = std::move(e);
    }
    putEach(o, "passwordHistory", c.passwordHistory,
            [](boost::json::object& e, const BasicPasswordHistoryData<Text>& p) {
                put(e, "password", p.password);
                put(e, "lastUsedDate", p.lastUsedDate);
            });
    put(o, "organizationId", c.organizationId);
    put(o, "creationDate", c.creationDate);
    put(o, "reprompt", c.reprompt);
    return o;
}

// Every member of every record, each with a value of its own.
const char* const fullCipher = R"({
  "id": "c1", "type": 1, "name": "2.n", "notes": "2.no", "key": "2.k",
  "login": {"username": "2.u", "password": "2.p", "totp": "2.t",
            "uris": [{"uri": "2.uri", "match": 3}, {"match": 0}],
            "fido2Credentials": [{"credentialId": "f1", "keyType": "f2", "keyAlgorithm": "f3", "keyCurve": "f4",
                                  "keyValue": "f5", "rpId": "f6", "rpName": "f7", "counter": "f8", "userHandle": "f9",
                                  "userName": "f10", "userDisplayName": "f11", "discoverable": "f12",
                                  "creationDate": "f13"}]},
  "favorite": true, "folderId": "fo", "revisionDate": "rd", "deletedDate": "dd",
  "fields": [{"name": "fn", "value": "fv", "type": 2, "linkedId": 100}],
  "card": {"cardholderName": "c1", "brand": "c2", "number": "c3", "expMonth": "c4", "expYear": "c5", "code": "c6"},
  "identity": {"title": "i1", "firstName": "i2", "middleName": "i3", "lastName": "i4", "address1": "i5",
               "address2": "i6", "address3": "i7", "city": "i8", "state": "i9", "postalCode": "i10",
               "country": "i11", "company": "i12", "email": "i13", "phone": "i14", "ssn": "i15",
               "username": "i16", "passportNumber": "i17", "licenseNumber": "i18"},
  "secureNote": {"type": 0},
  "passwordHistory": [{"password": "h1", "lastUsedDate": "h2"}],
  "organizationId": "org", "creationDate": "cd", "reprompt": 1
})";

// Returns a copy in which every object key, at any depth inside objects and arrays, has only its
// first character upper-cased; scalars come back unchanged. For example, "fido2Credentials"
// becomes "Fido2Credentials" and "address1" becomes "Address1".
boost::json::value capitalisingKeys(const boost::json::value& value) {
    if (const auto* object = value.if_object()) {
        boost::json::object out;
        for (const auto& member : *object) {
            std::string key(member.key());
            // The cast to `unsigned char` keeps `toupper` defined for bytes above 127. Only a
            // lower-case ASCII first letter changes.
            key[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(key[0])));
            out[key] = capitalisingKeys(member.value());
        }
        return out;
    }
    if (const auto* array = value.if_array()) {
        boost::json::array out;
        for (const auto& element : *array) out.push_back(capitalisingKeys(element));
        return out;
    }
    return value;
}

}  // namespace

TEST(WireRecords, CipherReadsEveryMemberUnderEitherSpelling) {
    const auto camel = boost::json::parse(fullCipher);
    const auto pascal = capitalisingKeys(camel);
    // These two checks confirm that both a top-level key and a key nested two objects deep were
    // capitalised, so the loop below really exercises the second spelling.
    ASSERT_TRUE(pascal.as_object().contains("PasswordHistory"));
    ASSERT_TRUE(pascal.at("Login").as_object().contains("Fido2Credentials"));
    // One parser serves both bodies. A view's texts may point into the parser's memory, so each
    // view is compared before the next parse.
    json::PieceParser parser;
    for (const auto* body : {&camel, &pascal}) {
        const CipherResponse cipher = CipherResponse::decode(*body);
        // Both spellings are compared against the camelCase input. A member read from the wrong
        // key, or dropped, makes the re-encoded object differ.
        EXPECT_EQ(boost::json::value(toJson(cipher)), camel) << json::write(*body);
        // The view form decodes from text rather than from a value, so the body is written out
        // first. `text` must outlive `view`, whose texts may point into it.
        const std::string text = json::write(*body);
        const CipherRecordView view = CipherRecordView::decode(parser.parse(text, json::maxNestingDepth));
        EXPECT_EQ(boost::json::value(toJson(view)), camel) << text;
    }
}

// The view form's texts point into the record's text, or, for a text that held escapes,
// into the parser's memory, unescaped: the same texts as the other form's.
TEST(WireRecords, CipherViewReadsEscapedTextsAsTheCopyingForm) {
    std::string text = fullCipher;
    for (std::size_t at = text.find("\"2."); at != std::string::npos; at = text.find("\"2.", at + 1)) {
        text.replace(at, 3, R"("2.a\/b|\u00e9\"|)");
    }
    const CipherResponse copied = CipherResponse::decode(boost::json::parse(text));
    ASSERT_EQ(copied.name, "2.a/b|\u00e9\"|n");
    ASSERT_EQ(copied.login->uris->front().uri, "2.a/b|\u00e9\"|uri");
    json::PieceParser parser;
    const CipherRecordView view = CipherRecordView::decode(parser.parse(text, json::maxNestingDepth));
    EXPECT_EQ(toJson(view), toJson(copied));
    // True when the member's bytes lie wholly inside `text`'s buffer, i.e. the view borrowed them
    // straight from the input instead of from unescaped parser memory.
    const auto inText = [&text](std::string_view member) {
        return member.data() >= text.data() && member.data() + member.size() <= text.data() + text.size();
    };
    // `id` ("c1") and `licenseNumber` ("i18") held no escapes, so they point into the input.
    // `name` and `password` were rewritten above and so live in parser memory.
    EXPECT_TRUE(inText(view.id));
    EXPECT_TRUE(inText(*view.identity->licenseNumber));
    EXPECT_FALSE(inText(*view.name));
    EXPECT_FALSE(inText(*view.login->password));
}

TEST(WireRecords, SyncReadsBothSpellingsAndProfile) {
    // Capitalised keys are accepted at the top level and inside nested records alike. The second
    // folder mixes in a lower-case "id" within the same list.
    const auto body = decode<SyncResponse>(
        R"({"Profile": {"Email": "a@b", "Key": "2.x"}, "Ciphers": [{"Id": "1", "Type": 2}],
            "Folders": [{"Id": "f", "Name": "2.f"}, {"id": "g"}]})");
    ASSERT_TRUE(body.profile);
    EXPECT_EQ(body.profile->email, "a@b");
    EXPECT_EQ(body.profile->key, "2.x");
    ASSERT_EQ(body.ciphers.size(), 1u);
    EXPECT_EQ(body.ciphers[0].type, 2);
    ASSERT_EQ(body.folders.size(), 2u);
    EXPECT_EQ(body.folders[0].name, "2.f");
    EXPECT_EQ(body.folders[1].id, "g");
    // A member absent from the body decodes to `nullopt` rather than failing.
    EXPECT_EQ(body.folders[1].name, std::nullopt);
}

TEST(WireRecords, LenientDecodingTable) {
    using Check = std::function<void(const std::string&)>;
    struct Case {
        std::string body;
        Check check;
    };
    // Builds a check with the expected values captured by copy, so each table row can hold its own
    // expectation.
    const auto prelogin = [](std::int64_t kdf, std::int64_t iterations) -> Check {
        return [=](const std::string& body) {
            const auto r = decode<PreloginResponse>(body);
            EXPECT_EQ(r.kdf, kdf) << body;
            EXPECT_EQ(r.kdfIterations, iterations) << body;
        };
    };
    // The first rows show that a null under an earlier key defers to a later one, that when both
    // keys hold values the earlier one wins, and that unknown members such as "other" are ignored.
    // For `TokenResponse`, "Key" is tried before "key" and "PrivateKey" before "privateKey". Any
    // letter-case spelling of the two-factor token is read, but a non-ASCII look-alike letter is
    // not.
    const Case cases[] = {
        {R"({"kdf": 0, "kdfIterations": 600000})", prelogin(0, 600000)},
        {R"({"Kdf": 0, "KdfIterations": 600000})", prelogin(0, 600000)},
        {R"({"kdf": null, "Kdf": 1, "kdfIterations": 600000})", prelogin(1, 600000)},
        {R"({"kdf": 0, "Kdf": 1, "kdfIterations": 600000, "other": [1]})", prelogin(0, 600000)},
        {R"({"Key": "K", "key": "k", "access_token": "a"})",
         [](const std::string& b) { EXPECT_EQ(decode<TokenResponse>(b).key, "K"); }},
        {R"({"key": "k", "access_token": "a"})",
         [](const std::string& b) { EXPECT_EQ(decode<TokenResponse>(b).key, "k"); }},
        {R"({"Key": null, "key": "k", "access_token": "a", "PrivateKey": "P", "privateKey": "p"})",
         [](const std::string& b) {
             const auto r = decode<TokenResponse>(b);
             EXPECT_EQ(r.key, "k");
             EXPECT_EQ(r.privateKey, "P");
             // `refreshToken` is optional, so its absence yields `nullopt`, not a failure.
             EXPECT_EQ(r.refreshToken, std::nullopt);
         }},
        {R"({"key": "k", "access_token": "a", "refresh_token": "r", "Refresh_token": "x"})",
         [](const std::string& b) { EXPECT_EQ(decode<TokenResponse>(b).refreshToken, "r"); }},
        {R"({"key": "k", "access_token": "a"})",
         [](const std::string& b) { EXPECT_EQ(decode<TokenResponse>(b).twoFactorToken, std::nullopt); }},
        {R"({"key": "k", "access_token": "a", "TwoFactorToken": "t1"})",
         [](const std::string& b) { EXPECT_EQ(decode<TokenResponse>(b).twoFactorToken, "t1"); }},
        {R"({"key": "k", "access_token": "a", "twoFactorToken": "t2"})",
         [](const std::string& b) { EXPECT_EQ(decode<TokenResponse>(b).twoFactorToken, "t2"); }},
        {R"({"key": "k", "access_token": "a", "twofactortoken": "t3", "TWOFACTORTOKEN": null})",
         [](const std::string& b) { EXPECT_EQ(decode<TokenResponse>(b).twoFactorToken, "t3"); }},
        // A Kelvin sign is no letter K, though it lower-cases to one.
        {"{\"key\": \"k\", \"access_token\": \"a\", \"TwoFactorTo\u212Aen\": \"t4\"}",
         [](const std::string& b) { EXPECT_EQ(decode<TokenResponse>(b).twoFactorToken, std::nullopt); }},
        {R"({"key": "k", "access_token": "a", "TwoFactorToken": null})",
         [](const std::string& b) { EXPECT_EQ(decode<TokenResponse>(b).twoFactorToken, std::nullopt); }},
        {R"({"access_token": "a", "expires_in": 3600})",
         [](const std::string& b) {
             // The refresh record reads "expires_in" only under that spelling; the next row shows
             // that "Expires_in" is ignored and leaves `expiresIn` empty.
             const auto r = decode<RefreshResponse>(b);
             EXPECT_EQ(r.accessToken, "a");
             EXPECT_EQ(r.expiresIn, 3600);
             EXPECT_EQ(r.refreshToken, std::nullopt);
         }},
        {R"({"access_token": "a", "Expires_in": 3600})",
         [](const std::string& b) { EXPECT_EQ(decode<RefreshResponse>(b).expiresIn, std::nullopt); }},
        {R"({"id": "x", "type": 1})", [](const std::string& b) { EXPECT_FALSE(decode<CipherResponse>(b).favorite); }},
        {R"({"id": "x", "type": 1, "favorite": null})",
         [](const std::string& b) { EXPECT_FALSE(decode<CipherResponse>(b).favorite); }},
        {R"({"id": "x", "type": 1, "Favorite": true})",
         [](const std::string& b) { EXPECT_TRUE(decode<CipherResponse>(b).favorite); }},
        {R"({"id": "x", "type": 1, "favorite": false, "Favorite": true})",
         [](const std::string& b) { EXPECT_FALSE(decode<CipherResponse>(b).favorite); }},
        {R"({"id": "x", "type": 1, "login": {}})",
         [](const std::string& b) {
             // An empty login object yields a login that is present with every member absent; the
             // following row shows that a null login yields no login at all.
             const auto c = decode<CipherResponse>(b);
             ASSERT_TRUE(c.login);
             EXPECT_FALSE(c.login->username || c.login->password || c.login->totp || c.login->uris ||
                          c.login->fido2Credentials);
         }},
        {R"({"id": "x", "type": 1, "login": null})",
         [](const std::string& b) { EXPECT_FALSE(decode<CipherResponse>(b).login); }},
        {R"({"id": "x", "type": 1, "fields": []})",
         [](const std::string& b) {
             // An empty array gives a present, empty list, distinct from the absent
             // `passwordHistory`. Missing nested records stay absent.
             const auto c = decode<CipherResponse>(b);
             ASSERT_TRUE(c.fields);
             EXPECT_TRUE(c.fields->empty());
             EXPECT_FALSE(c.passwordHistory);
             EXPECT_FALSE(c.card || c.identity || c.secureNote);
         }},
        {R"({"id": "x", "type": 9, "collectionIds": ["a"], "reprompt": 0})",
         [](const std::string& b) {
             // Any integer is accepted as a type, 9 here, without a check against known types; the
             // unknown "collectionIds" list is skipped.
             const auto c = decode<CipherResponse>(b);
             EXPECT_EQ(c.type, 9);
             EXPECT_EQ(c.reprompt, 0);
         }},
        {R"({"id": "x", "type": -9223372036854775808})",
         [](const std::string& b) { EXPECT_EQ(decode<CipherResponse>(b).type, INT64_MIN); }},
        {R"({})",
         [](const std::string& b) {
             // None of the sync members is required, so `{}` decodes to an absent profile and two
             // empty lists. The next row shows that nulls under the first spelling defer to
             // "Ciphers".
             const auto s = decode<SyncResponse>(b);
             EXPECT_FALSE(s.profile);
             EXPECT_TRUE(s.ciphers.empty());
             EXPECT_TRUE(s.folders.empty());
         }},
        {R"({"ciphers": null, "folders": null, "Ciphers": [{"id": "a", "type": 1}]})",
         [](const std::string& b) { EXPECT_EQ(decode<SyncResponse>(b).ciphers.size(), 1u); }},
        {R"({"id": "x", "type": 1, "login": {"fido2Credentials": [{"RpId": "r", "rpName": "n"}]},
             "identity": {"Ssn": "s", "address1": "a"}})",
         [](const std::string& b) {
             // Inside nested records, capitalised and camelCase keys can be mixed within one
             // object and are still read.
             const auto c = decode<CipherResponse>(b);
             EXPECT_EQ((*c.login->fido2Credentials)[0].rpId, "r");
             EXPECT_EQ(c.identity->ssn, "s");
             EXPECT_EQ(c.identity->address1, "a");
         }},
    };
    for (const auto& c : cases) {
        // The trace tags any failing expectation inside `check` with the row's body.
        SCOPED_TRACE(c.body);
        c.check(c.body);
    }
}

TEST(WireRecords, FailureTable) {
    using Kind = DecodingError::Case;
    struct Case {
        std::string body;
        std::function<std::optional<Failure>(const std::string&)> decodeAs;
        Failure expected;
    };
    // Each instantiation of `failureOf` decays to a function pointer that fits the row's
    // `std::function`.
    const auto prelogin = failureOf<PreloginResponse>;
    const auto token = failureOf<TokenResponse>;
    const auto refresh = failureOf<RefreshResponse>;
    const auto cipher = failureOf<CipherResponse>;
    const auto sync = failureOf<SyncResponse>;
    const auto folder = failureOf<FolderResponse>;
    // Rows show that nulls under every candidate still count as keyNotFound, and that 1.5, true or
    // a text where an integer is expected is a type mismatch. A null list element is valueNotFound
    // at its index, a top-level null is valueNotFound, and empty or truncated text is
    // dataCorrupted at "<root>". The token's "access_token" has no camelCase alternative.
    const Case cases[] = {
        {R"({"kdfIterations": 600000})",
         prelogin,
         {Kind::keyNotFound, "kdf", R"(none of ["kdf", "Kdf"] present)", "<root>"}},
        {R"({})", prelogin, {Kind::keyNotFound, "kdf", R"(none of ["kdf", "Kdf"] present)", "<root>"}},
        {R"({"kdf": null, "Kdf": null, "kdfIterations": 1})", prelogin, {Kind::keyNotFound, "kdf", "", "<root>"}},
        // The wrong kind under the first key is not passed over in favour of the second.
        {R"({"kdf": "0", "Kdf": 0, "kdfIterations": 600000})", prelogin, {Kind::typeMismatch, "", "", "kdf"}},
        {R"({"kdf": 1.5, "kdfIterations": 600000})", prelogin, {Kind::typeMismatch, "", "", "kdf"}},
        {R"({"kdf": true, "kdfIterations": 600000})", prelogin, {Kind::typeMismatch, "", "", "kdf"}},
        {R"({"accessToken": "a", "key": "k"})",
         token,
         {Kind::keyNotFound, "access_token", R"(none of ["access_token"] present)", "<root>"}},
        {R"({"access_token": "a"})", token, {Kind::keyNotFound, "Key", R"(none of ["Key", "key"] present)", "<root>"}},
        {R"({"access_token": "a", "key": 5})", token, {Kind::typeMismatch, "", "", "key"}},
        {R"({"access_token": "a", "expires_in": "3600"})", refresh, {Kind::typeMismatch, "", "", "expires_in"}},
        {R"({"type": 1})", cipher, {Kind::keyNotFound, "id", R"(none of ["id", "Id"] present)", "<root>"}},
        {R"({"id": 7, "type": 1})", cipher, {Kind::typeMismatch, "", "", "id"}},
        {R"({"id": "x", "type": 1, "favorite": 1})", cipher, {Kind::typeMismatch, "", "", "favorite"}},
        {R"({"id": "x", "type": 1, "login": "u"})", cipher, {Kind::typeMismatch, "", "", "login"}},
        {R"({"id": "x", "type": 1, "fields": {}})", cipher, {Kind::typeMismatch, "", "", "fields"}},
        {R"({"id": "x", "type": 1, "fields": [null]})", cipher, {Kind::valueNotFound, "", "", "fields[0]"}},
        {R"({"id": "x", "type": 1, "fields": [{}, 3]})", cipher, {Kind::typeMismatch, "", "", "fields[1]"}},
        {R"({"id": "x", "type": 1, "login": {"uris": [{"match": "exact"}]}})",
         cipher,
         {Kind::typeMismatch, "", "", "login.uris[0].match"}},
        {R"({"ciphers": [{"id": "a", "type": 1}, {"type": 1}]})",
         sync,
         {Kind::keyNotFound, "id", R"(none of ["id", "Id"] present)", "ciphers[1]"}},
        {R"({"Ciphers": [{"id": "a", "type": 1, "passwordHistory": [{"password": 1}]}]})",
         sync,
         {Kind::typeMismatch, "", "", "Ciphers[0].passwordHistory[0].password"}},
        {R"({"folders": [{"id": "f", "name": 5}]})", sync, {Kind::typeMismatch, "", "", "folders[0].name"}},
        {R"({"profile": []})", sync, {Kind::typeMismatch, "", "", "profile"}},
        {R"([])", sync, {Kind::typeMismatch, "", "", "<root>"}},
        {R"("x")", folder, {Kind::typeMismatch, "", "", "<root>"}},
        {R"(null)", folder, {Kind::valueNotFound, "", "", "<root>"}},
        {"", folder, {Kind::dataCorrupted, "", "", "<root>"}},
        {"{\"id\": \"a\"", folder, {Kind::dataCorrupted, "", "", "<root>"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const auto failure = c.decodeAs(c.body);
        // `ASSERT_TRUE` returns from the test body, so a row that decodes cleanly ends the whole
        // table there.
        ASSERT_TRUE(failure) << "decoded without error";
        EXPECT_EQ(failure->kind, c.expected.kind);
        EXPECT_EQ(failure->path, c.expected.path);
        // Rows of other kinds leave `key` empty, and it is not compared for them.
        if (c.expected.kind == Kind::keyNotFound) {
            EXPECT_EQ(failure->key, c.expected.key);
        }
        // An empty expected description skips the text check, as with the all-null row, whose text
        // is not pinned down.
        if (!c.expected.description.empty()) {
            EXPECT_EQ(failure->description, c.expected.description);
        }
    }
}

TEST(WireRecords, ErrorTextNamesRecordPathAndCandidates) {
    try {
        (void)decode<SyncResponse>(R"({"ciphers": [{"id": "a", "type": 1}, {"Type": 1}]})");
        FAIL();
    } catch (const DecodingError& error) {
        // The error names the innermost record being decoded, `CipherResponse`, not the enclosing
        // `SyncResponse`.
        EXPECT_EQ(error.record(), "CipherResponse");
        // The message joins the kind, the first candidate key, the record, the coding path and the
        // description into one line.
        EXPECT_EQ(std::string(error.what()),
                  R"(keyNotFound "id" in CipherResponse at ciphers[1]: none of ["id", "Id"] present)");
    }
}

TEST(WireRecords, LoginPasskeysCanBeAssigned) {
    // `LoginData` decodes standalone, not only inside a cipher; a body without passkeys leaves the
    // list absent.
    auto login = decode<LoginData>(R"({"username": "u"})");
    EXPECT_FALSE(login.fido2Credentials);
    // The passkey list is an ordinary optional member, so it can be replaced wholesale, and a
    // single passkey can be built with designated initializers.
    login.fido2Credentials = std::vector<Fido2CredentialData>{Fido2CredentialData{.rpId = "example.com"}};
    EXPECT_EQ(login.fido2Credentials->front().rpId, "example.com");
}

TEST(WireRecords, RegisterRequestWritesMembersInOrderAndLeavesAbsentOnesOut) {
    RegisterRequest request{.email = "a@b.c",
                            .name = std::nullopt,
                            .masterPasswordHash = "hash",
                            .key = "2.key",
                            .keys = {.publicKey = "pub", .encryptedPrivateKey = "2.priv"},
                            .kdf = 0,
                            .kdfIterations = 600000,
                            .token = std::nullopt,
                            .organizationUserId = std::nullopt};
    // The encoding follows the members' declared order, with no spaces, and leaves out every
    // member that is `nullopt`.
    EXPECT_EQ(request.encoded(),
              R"({"email":"a@b.c","masterPasswordHash":"hash","key":"2.key",)"
              R"("keys":{"publicKey":"pub","encryptedPrivateKey":"2.priv"},"kdf":0,"kdfIterations":600000})");
    request.name = "N";
    request.token = "t/1";
    // An empty string is a present value, so `organizationUserId` is written as `""` rather than
    // dropped. The slash in "t/1" is written unescaped.
    request.organizationUserId = "";
    EXPECT_EQ(request.encoded(),
              R"({"email":"a@b.c","name":"N","masterPasswordHash":"hash","key":"2.key",)"
              R"("keys":{"publicKey":"pub","encryptedPrivateKey":"2.priv"},"kdf":0,"kdfIterations":600000,)"
              R"("token":"t/1","organizationUserId":""})");
    // `kdf` goes into the JSON value as a 64-bit integer, so it is written as `0` rather than as a
    // floating-point number.
    EXPECT_TRUE(request.toJson().at("kdf").is_int64());
}
