/*
 * Tests for VaultCache, which keeps one vault (metadata plus opaque sync bytes) as a compact JSON
 * file named "vault.json" in a given folder, with a ".vault.lock" file beside it that its commits
 * take. The tests follow the file through save and load round trips, the static encode and decode
 * of its text, and open(), whose result keeps a place in the text so the base64 sync body can be
 * read, checked or compared block by block. Other tests cover file ages, errors that name the
 * member at fault, a save that writes only for the account that owns the file or is blocked by a
 * log-out mark, and sweeping temporaries. Small helpers build a sample vault and read files back
 * byte for byte.
 */
#include "vaultstore/storage/LogoutMark.hpp"
#include "vaultstore/storage/VaultCache.hpp"

#include "vaultstore/storage/AtomicFileWriter.hpp"
#include "vaultstore/storage/StorageError.hpp"

#include "davivived/json/DecodingError.hpp"
#include "davivived/json/JsonReader.hpp"
#include "davivived/text/Base64.hpp"

#include "ErrorCapture.hpp"
#include "ExternalCommand.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <fstream>
#include <set>
#include <sstream>

using corvanta::testing::TemporaryFolder;
using corvanta::testing::thrownBy;
using davivived::DecodingError;
using davivived::KdfConfig;
using vaultstore::CachedVault;
using vaultstore::StorageError;
using vaultstore::VaultCache;
using vaultstore::VaultMetadata;

namespace {

// Only the sync bytes vary between calls, so tests can compare metadata across saves; the email
// holds a two-byte UTF-8 letter that the "not UTF-8" case later cuts in half.
CachedVault sampleVault(davivived::Bytes syncData = davivived::toBytes(R"({"ciphers":[],"folders":[]})")) {
    return CachedVault{VaultMetadata{"https://vault.example.com/base", "ann\xc3\xa9@example.com",
                                     KdfConfig{KdfConfig::Algorithm::pbkdf2Sha256, 600000}, "2.aGVsbG8=|d29ybGQ=|bWFj"},
                       std::move(syncData)};
}

// Reads in binary so the byte-for-byte comparisons with encode's output see exactly what is on
// disk.
std::string readAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// Writes raw text straight to a path without going through VaultCache, to stand in for a
// hand-edited or damaged file.
void writeText(const std::filesystem::path& file, std::string_view text) {
    corvanta::testing::writeFile(file, davivived::asBytes(text));
}

// Names only, as a set, so a test can assert that nothing but vault.json and the lock file is left
// behind, for instance no temporary from a failed write.
std::set<std::string> namesIn(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename());
    return names;
}

/// A valid file with one change made to its JSON text.
std::string validWith(std::string_view from, std::string_view to) {
    // Only the first occurrence of `from` is replaced; if encode's output no longer contains it,
    // the check below fails the test and the text comes back unchanged.
    std::string text = VaultCache::encode(sampleVault());
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

}  // namespace

// The path is only joined, folder plus "vault.json"; the folder need not exist.
TEST(VaultCache, TheFileLivesInTheGivenFolder) {
    EXPECT_EQ(VaultCache("/data/corvanta").fileURL(), std::filesystem::path("/data/corvanta/vault.json"));
}

// Each body is saved over the previous file; besides the round trip, the bytes on disk must equal
// encode's output, so the streamed writer and encode produce identical text.
TEST(VaultCache, SaveThenLoadGivesTheSameMetadataAndExactlyTheSameBytes) {
    TemporaryFolder folder;
    const VaultCache cache(folder.path());
    davivived::Bytes binary(300);
    // The cast wraps i * 7 modulo 256, so the 300 bytes cover every byte value.
    for (std::size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<std::uint8_t>(i * 7);
    // A body larger than one block of the streamed writer, of a length that is no multiple of three.
    davivived::Bytes large(200001);
    for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<std::uint8_t>(i * 31 + i / 251);
    // Empty, a single zero byte, the 300-byte cycle and the large body, in that order.
    for (const auto& syncData : {davivived::Bytes{}, davivived::Bytes{0x00}, binary, large}) {
        cache.save(sampleVault(syncData));
        const auto loaded = cache.load();
        ASSERT_TRUE(loaded.has_value());
        EXPECT_EQ(loaded->metadata, sampleVault().metadata);
        EXPECT_EQ(loaded->syncData, syncData);
        EXPECT_EQ(readAll(cache.fileURL()), VaultCache::encode(sampleVault(syncData)));
    }
    // Checked after the last save: the file is readable and writable by its owner only.
    struct stat info {};
    ASSERT_EQ(::stat(cache.fileURL().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // Beside the file, only the vault folder's lock file that its commits take.
    EXPECT_EQ(namesIn(folder.path()), (std::set<std::string>{"vault.json", ".vault.lock"}));
}

// No newline anywhere means the encoder writes one compact line; an empty body is stored as an
// empty string, not left out.
TEST(VaultCache, WritesOneCompactObjectWithEveryMember) {
    const auto text = VaultCache::encode(sampleVault(davivived::Bytes{}));
    EXPECT_EQ(text.find('\n'), std::string::npos);
    const auto json = davivived::json::parse(text);
    const auto& object = json.as_object();
    EXPECT_EQ(object.size(), 2u);
    EXPECT_EQ(object.at("syncData").as_string(), "");
    const auto& metadata = object.at("metadata").as_object();
    EXPECT_EQ(metadata.size(), 4u);
    EXPECT_EQ(metadata.at("serverURL").as_string(), "https://vault.example.com/base");
    EXPECT_EQ(metadata.at("email").as_string(), "ann\xc3\xa9@example.com");
    EXPECT_EQ(metadata.at("protectedUserKey").as_string(), "2.aGVsbG8=|d29ybGQ=|bWFj");
    EXPECT_EQ(metadata.at("kdf").as_object().at("algorithm").as_int64(), 0);
    EXPECT_EQ(metadata.at("kdf").as_object().at("iterations").as_int64(), 600000);
    // The body is stored as padded base64 under "syncData": two bytes become four characters
    // ending in one '='.
    EXPECT_EQ(
        VaultCache::encode(sampleVault(davivived::toBytes("hi"))).find(R"("syncData":"aGk=")") != std::string::npos,
        true);
}

// Members are shuffled, unknown ones appear at both levels, and the kdf object carries algorithm 1
// with a memory member, which decodes as argon2id.
TEST(VaultCache, ReadsMembersInAnyOrderAndIgnoresUnknownOnes) {
    const auto vault = VaultCache::decode(
        R"({"extra":[1,{"x":null}],"syncData":"aGk=","metadata":{"protectedUserKey":"2.a|b|c","kdf":)"
        R"({"iterations":5000,"algorithm":1,"memory":64},"email":"x@y.z","serverURL":"http://127.0.0.1:8080",)"
        R"("more":true}})");
    EXPECT_EQ(vault.metadata, (VaultMetadata{"http://127.0.0.1:8080", "x@y.z",
                                             KdfConfig{KdfConfig::Algorithm::argon2id, 5000, 64}, "2.a|b|c"}));
    EXPECT_EQ(vault.syncData, davivived::toBytes("hi"));
}

// An unset mark leaves no "twoStepLogin" member at all, while an explicit false in the file still
// reads as false.
TEST(VaultCache, KeepsTheMarkOfATwoStepLoginAndWritesItOnlyWhenSet) {
    // Without the mark the file is what it was before the mark existed, byte for byte.
    const std::string plain = VaultCache::encode(sampleVault());
    EXPECT_EQ(plain.find("twoStepLogin"), std::string::npos);
    EXPECT_FALSE(VaultCache::decode(plain).metadata.twoStepLogin);
    EXPECT_FALSE(VaultCache::decode(validWith("\"protectedUserKey\"", "\"twoStepLogin\":false,\"protectedUserKey\""))
                     .metadata.twoStepLogin);

    auto marked = sampleVault();
    marked.metadata.twoStepLogin = true;
    const std::string text = VaultCache::encode(marked);
    EXPECT_NE(text.find(R"("twoStepLogin":true)"), std::string::npos);
    const auto read = VaultCache::decode(text);
    EXPECT_EQ(read.metadata, marked.metadata);
    EXPECT_NE(read.metadata, sampleVault().metadata);
}

// The lambda swaps only the KDF settings into an otherwise fixed vault, so the searched substrings
// show exactly how the kdf object is written.
TEST(VaultCache, KeepsArgon2idSettingsAndPbkdf2FilesAsTheyWere) {
    const auto withKdf = [](const KdfConfig& kdf) {
        CachedVault vault = sampleVault(davivived::toBytes("hi"));
        vault.metadata.kdf = kdf;
        return vault;
    };
    // Argon2id keeps its memory and lanes through the file.
    const KdfConfig argon = KdfConfig::argon2(3, 64, 4);
    const std::string text = VaultCache::encode(withKdf(argon));
    EXPECT_NE(text.find(R"("kdf":{"algorithm":1,"iterations":3,"memory":64,"parallelism":4})"), std::string::npos);
    EXPECT_EQ(VaultCache::decode(text).metadata.kdf, argon);
    // A PBKDF2 file is written byte for byte as before.
    EXPECT_NE(
        VaultCache::encode(withKdf(KdfConfig::defaultPbkdf2())).find(R"("kdf":{"algorithm":0,"iterations":600000})"),
        std::string::npos);
    // Settings a hand changed are read as they stand, for the unlock to refuse with their
    // sentence; PBKDF2 ignores members it has no use for.
    struct Case {
        // The kdf object's text as it stands in the file.
        const char* kdf;
        // What decode must make of it: a missing memory member or a null parallelism gives
        // std::nullopt, and PBKDF2 drops the memory and parallelism members it has no use for.
        KdfConfig expected;
    };
    for (const auto& c : std::vector<Case>{
             {R"({"algorithm":1,"iterations":3,"memory":4096,"parallelism":4})",
              KdfConfig{KdfConfig::Algorithm::argon2id, 3, 4096, 4}},
             {R"({"algorithm":1,"iterations":3,"parallelism":4})",
              KdfConfig{KdfConfig::Algorithm::argon2id, 3, std::nullopt, 4}},
             {R"({"algorithm":1,"iterations":3,"memory":64,"parallelism":null})",
              KdfConfig{KdfConfig::Algorithm::argon2id, 3, 64, std::nullopt}},
             {R"({"algorithm":0,"iterations":5000,"memory":64,"parallelism":4})",
              KdfConfig{KdfConfig::Algorithm::pbkdf2Sha256, 5000}},
         }) {
        SCOPED_TRACE(c.kdf);
        // Wraps the case's kdf text in an otherwise minimal valid file, so only the kdf object
        // differs between cases.
        const std::string file = std::string(R"({"metadata":{"serverURL":"https://a.b","email":"e","kdf":)") + c.kdf +
                                 R"(,"protectedUserKey":"k"},"syncData":"aGk="})";
        EXPECT_EQ(VaultCache::decode(file).metadata.kdf, c.expected);
    }
    // A memory that is not a number is a damaged file.
    EXPECT_THROW(VaultCache::decode(R"({"metadata":{"serverURL":"https://a.b","email":"e","kdf":)"
                                    R"({"algorithm":1,"iterations":3,"memory":"64","parallelism":4},)"
                                    R"("protectedUserKey":"k"},"syncData":"aGk="})"),
                 std::exception);
}

// The expected bytes are given as text and turned into bytes with toBytes; "large" is 3000 'A'
// characters, which base64 reads as 3000 / 4 * 3 = 2250 zero bytes.
TEST(VaultCache, ReadsTheSyncBodyAsAParseOfTheWholeFileWould) {
    // The sync body's base64 is decoded straight from the file's text, not from a tree:
    // escapes, duplicate members and look-alike members deeper down must still read as the
    // JSON says. Each case is read from a file too (load and open keep a place in the text).
    const std::string metadata =
        R"("metadata":{"serverURL":"https://a.b","email":"e","kdf":{"algorithm":0,"iterations":1},"protectedUserKey":"k"})";
    struct Case {
        const char* name;
        std::string text;
        std::string syncData;
    };
    const std::string large(3000, 'A');
    // Traps for a text scanner: "later duplicate wins" starts with an invalid "*" body and ends
    // with a valid one, and "string after a number" has a first syncData that is not a string; in
    // both only the last member counts.
    const Case cases[] = {
        {"escaped letters", "{" + metadata + R"(,"syncData":"aG\u006b="})", "hi"},
        {"escaped slash", "{" + metadata + R"(,"syncData":"\/w=="})", "\xff"},
        {"escaped key", "{" + metadata + R"(,"sync\u0044ata":"aGk="})", "hi"},
        {"later duplicate wins", std::string("{") + R"("syncData":"*",)" + metadata + R"(,"syncData":"aGk="})", "hi"},
        {"string after a number", std::string("{") + R"("syncData":7,)" + metadata + R"(,"syncData":"aGk="})", "hi"},
        {"nested look-alikes",
         R"({"extra":{"syncData":"*","x":["syncData","*"]},)" + metadata + R"(,"syncData":"aGk="})", "hi"},
        {"metadata last", R"({"syncData":"aGk=",)" + metadata + "}", "hi"},
        {"empty", "{" + metadata + R"(,"syncData":""})", ""},
        {"large", "{" + metadata + R"(,"syncData":")" + large + R"("})", std::string(large.size() / 4 * 3, '\0')},
        {"large escaped", "{" + metadata + R"(,"syncData":"\u0041)" + large.substr(1) + R"("})",
         std::string(large.size() / 4 * 3, '\0')},
    };
    TemporaryFolder folder;
    const VaultCache cache(folder.path());
    // Each case goes through three paths that must agree: decode from a string, load from the
    // file, and open, whose body is read lazily.
    for (const auto& c : cases) {
        try {
            EXPECT_EQ(VaultCache::decode(c.text).syncData, davivived::toBytes(c.syncData)) << c.name;
            writeText(cache.fileURL(), c.text);
            const auto loaded = cache.load();
            ASSERT_TRUE(loaded.has_value()) << c.name;
            EXPECT_EQ(loaded->syncData, davivived::toBytes(c.syncData)) << c.name;
            EXPECT_EQ(loaded->metadata.serverURL, "https://a.b") << c.name;
            auto opened = cache.open();
            ASSERT_TRUE(opened.has_value()) << c.name;
            // Moving the opened file must carry its place in the text, so the body is read from
            // the moved object rather than the original.
            const auto moved = std::move(*opened);  // the place in the text moves with it
            EXPECT_EQ(moved.syncData(), davivived::toBytes(c.syncData)) << c.name;
            EXPECT_EQ(moved.metadata(), loaded->metadata) << c.name;
        } catch (const std::exception& error) {
            ADD_FAILURE() << c.name << ": " << error.what();
        }
    }
}

// Each body is judged three ways: syncData() throwing, checkSyncData() throwing, and
// base64::decode failing; the expected answer comes from base64::decode, so the cases need no
// hard-coded verdicts.
TEST(VaultCache, CheckingTheSyncBodyAcceptsExactlyWhatDecodingAccepts) {
    // The check reads the base64 a block at a time: padding or a bad character must be
    // caught wherever it falls against the blocks' edges.
    const std::string metadata =
        R"("metadata":{"serverURL":"https://a.b","email":"e","kdf":{"algorithm":0,"iterations":1},"protectedUserKey":"k"})";
    // Builds `size` 'Q' characters with `c` at index `at`; an index at or past the end changes
    // nothing, so with(8192, 8192, 'Q') is 8192 plain 'Q's.
    const auto with = [](std::size_t size, std::size_t at, char c) {
        std::string text(size, 'Q');
        if (at < size) text[at] = c;
        return text;
    };
    // Positions such as 4095 and 4096 sit on either side of a 4,096-character boundary, so padding
    // or a bad character falls at the end of one block or the start of the next.
    const std::string cases[] = {
        "",
        with(8192, 8192, 'Q'),
        with(8192, 8191, '='),
        with(8196, 4095, '='),
        with(8192, 4095, '='),
        with(8192, 4096, '='),
        with(12288, 4094, '='),
        with(12288, 12000, '*'),
        with(8190, 9000, 'Q'),
        with(4096, 4095, '=') + "====",
        with(4098, 4097, '=').substr(0, 4097) + "=",
    };
    TemporaryFolder folder;
    const VaultCache cache(folder.path());
    for (const auto& syncText : cases) {
        writeText(cache.fileURL(), "{" + metadata + R"(,"syncData":")" + syncText + R"("})");
        const auto opened = cache.open();
        ASSERT_TRUE(opened.has_value());
        bool decodes = true;
        try {
            // Decodes the whole body; only a DecodingError counts as not decoding, any other
            // exception ends the test.
            static_cast<void>(opened->syncData());
        } catch (const DecodingError&) {
            decodes = false;
        }
        bool checks = true;
        try {
            // A rejected body must be reported under the "syncData" path, the same member decode
            // names.
            opened->checkSyncData();
        } catch (const DecodingError& error) {
            checks = false;
            EXPECT_EQ(davivived::describeCodingPath(error.codingPath()), "syncData");
        }
        EXPECT_EQ(checks, decodes) << "size " << syncText.size();
        EXPECT_EQ(decodes, davivived::base64::decode(syncText).has_value()) << "size " << syncText.size();
        // Text that does not decode holds no bytes, not even the ones a lenient reading gives.
        const auto lenient = davivived::Bytes(davivived::base64::decodedSize(syncText), 0x41);
        EXPECT_EQ(opened->holdsSyncData(decodes ? opened->syncData() : lenient), decodes) << "size " << syncText.size();
    }
}

// 10000 bytes span four blocks of 3,072 bytes; the flipped positions 0, 3071, 3072 and 9999 are
// the first byte, both sides of the first block edge, and the last byte.
TEST(VaultCache, TheFileHoldsExactlyTheBytesItWasSavedWith) {
    // Compared a block of 4,096 characters (3,072 bytes) at a time: a difference must show
    // wherever it falls against the blocks' edges.
    davivived::Bytes body(10000);
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    TemporaryFolder folder;
    const VaultCache cache(folder.path());
    cache.save(sampleVault(body));
    const auto opened = cache.open();
    ASSERT_TRUE(opened.has_value());
    EXPECT_TRUE(opened->holdsSyncData(body));
    // XOR with 0x01 changes exactly one bit of one byte per try, and each altered copy must be
    // refused.
    for (const std::size_t at : {std::size_t{0}, std::size_t{3071}, std::size_t{3072}, std::size_t{9999}}) {
        auto changed = body;
        changed[at] ^= 0x01;
        EXPECT_FALSE(opened->holdsSyncData(changed)) << at;
    }
    // One byte short, one byte long and empty must all be refused, so length is compared and not
    // only the blocks both sides share.
    EXPECT_FALSE(opened->holdsSyncData(davivived::ByteView(body).first(body.size() - 1)));
    auto longer = body;
    longer.push_back(0);
    EXPECT_FALSE(opened->holdsSyncData(longer));
    EXPECT_FALSE(opened->holdsSyncData({}));

    // After saving an empty body, only an empty buffer matches.
    cache.save(sampleVault({}));
    EXPECT_TRUE(cache.open()->holdsSyncData({}));
    EXPECT_FALSE(cache.open()->holdsSyncData(body));
}

// Both times are set far into the past first, so any new age must come from markCurrent; the five
// seconds subtracted from `start` absorb clock coarseness, and savedAt is compared at millisecond
// precision.
TEST(VaultCache, MarkingTheFileCurrentSetsItsAgeAndNothingElse) {
    TemporaryFolder folder;
    const VaultCache cache(folder.path());
    cache.save(sampleVault());
    const auto before = readAll(cache.fileURL());
    const timespec old[2] = {{1700000000, 0}, {1700000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, cache.fileURL().c_str(), old, 0), 0);
    const auto start = std::chrono::system_clock::now() - std::chrono::seconds(5);
    cache.markCurrent();
    ASSERT_TRUE(cache.savedAt().has_value());
    EXPECT_GE(*cache.savedAt(), std::chrono::floor<std::chrono::milliseconds>(start));
    EXPECT_EQ(readAll(cache.fileURL()), before);

    // With the file gone, markCurrent reports the failed utimensat with ENOENT and creates no
    // file.
    cache.clear();
    const auto error = thrownBy<StorageError>([&] { cache.markCurrent(); });
    EXPECT_EQ(error.operation(), "utimensat");
    EXPECT_EQ(error.errorNumber(), ENOENT);
    EXPECT_FALSE(cache.hasCache());
}

// "<root>" stands for faults of the whole text; a null email reads as a missing key rather than a
// wrong type, and a number too large for a double fails the whole parse even inside an unknown
// member.
TEST(VaultCache, DamagedContentFailsToDecodeWithTheMemberAtFault) {
    struct Case {
        const char* name;
        std::string text;
        DecodingError::Case kind;
        std::string path;
    };
    // clang-format off
    const Case cases[] = {
        {"not JSON",              "{\"metadata\":",                                        DecodingError::Case::dataCorrupted, "<root>"},
        {"truncated",             VaultCache::encode(sampleVault()).substr(0, 40),         DecodingError::Case::dataCorrupted, "<root>"},
        {"not UTF-8",             validWith("ann\xc3\xa9", "ann\xc3"),                     DecodingError::Case::dataCorrupted, "<root>"},
        {"an array",              "[]",                                                    DecodingError::Case::typeMismatch,  "<root>"},
        {"algorithm 2",           validWith("\"algorithm\":0", "\"algorithm\":2"),         DecodingError::Case::dataCorrupted, "metadata.kdf.algorithm"},
        {"algorithm as text",     validWith("\"algorithm\":0", "\"algorithm\":\"0\""),     DecodingError::Case::typeMismatch,  "metadata.kdf.algorithm"},
        {"fractional iterations", validWith("600000", "600000.5"),                         DecodingError::Case::typeMismatch,  "metadata.kdf.iterations"},
        {"no protectedUserKey",   validWith("\"protectedUserKey\"", "\"protectedUserKee\""), DecodingError::Case::keyNotFound, "metadata"},
        {"null email",            validWith("\"ann\xc3\xa9@example.com\"", "null"),        DecodingError::Case::keyNotFound,   "metadata"},
        {"email as number",       validWith("\"ann\xc3\xa9@example.com\"", "7"),           DecodingError::Case::typeMismatch,  "metadata.email"},
        {"no syncData",           validWith("\"syncData\"", "\"syncDate\""),               DecodingError::Case::keyNotFound,   "<root>"},
        {"bad base64",            validWith("\"syncData\":\"", "\"syncData\":\"*"),        DecodingError::Case::dataCorrupted, "syncData"},
        {"unpadded base64",       R"({"metadata":{"serverURL":"https://a.b","email":"e","kdf":{"algorithm":0,"iterations":1},"protectedUserKey":"k"},"syncData":"aGk"})",
                                                                                           DecodingError::Case::dataCorrupted, "syncData"},
        {"base64 with a break",   R"({"metadata":{"serverURL":"https://a.b","email":"e","kdf":{"algorithm":0,"iterations":1},"protectedUserKey":"k"},"syncData":"aGk=\naGk="})",
                                                                                           DecodingError::Case::dataCorrupted, "syncData"},
        {"serverURL no URL",      validWith("https://vault.example.com/base", "not a url"), DecodingError::Case::dataCorrupted, "metadata.serverURL"},
        {"serverURL relative",    validWith("https://vault.example.com/base", "/base"),   DecodingError::Case::dataCorrupted, "metadata.serverURL"},
        {"syncData last a number", R"({"syncData":"aGk=","metadata":{"serverURL":"https://a.b","email":"e","kdf":{"algorithm":0,"iterations":1},"protectedUserKey":"k"},"syncData":7})",
                                                                                           DecodingError::Case::typeMismatch,  "syncData"},
        {"bad base64 duplicate",  R"({"syncData":"aGk=","metadata":{"serverURL":"https://a.b","email":"e","kdf":{"algorithm":0,"iterations":1},"protectedUserKey":"k"},"syncData":"a*k="})",
                                                                                           DecodingError::Case::dataCorrupted, "syncData"},
        {"huge number elsewhere", validWith("\"syncData\":\"", "\"x\":1e400,\"syncData\":\""), DecodingError::Case::dataCorrupted, "<root>"},
        {"metadata a string",     validWith("{\"serverURL\"", "\"x\",\"y\":{\"serverURL\""), DecodingError::Case::typeMismatch, "metadata"},
        {"two-step mark as text", validWith("\"protectedUserKey\"", "\"twoStepLogin\":\"yes\",\"protectedUserKey\""),
                                                                                           DecodingError::Case::typeMismatch,  "metadata.twoStepLogin"},
    };
    // clang-format on
    for (const auto& c : cases) {
        // Only a DecodingError is expected here; any other exception escapes the loop and fails
        // the test.
        try {
            VaultCache::decode(c.text);
            ADD_FAILURE() << c.name << ": decoded";
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind(), c.kind) << c.name << ": " << error.what();
            EXPECT_EQ(davivived::describeCodingPath(error.codingPath()), c.path) << c.name << ": " << error.what();
        }
    }
}

// Decoding fails, yet the file is neither removed nor rewritten: hasCache stays true and savedAt
// still reads its age.
TEST(VaultCache, ADamagedFileStaysAndStillCountsAsACache) {
    TemporaryFolder folder;
    const VaultCache cache(folder.path());
    const std::string damaged = validWith("\"algorithm\":0", "\"algorithm\":2");
    writeText(cache.fileURL(), damaged);
    EXPECT_TRUE(cache.hasCache());
    EXPECT_THROW(cache.load(), DecodingError);
    EXPECT_TRUE(cache.hasCache());
    EXPECT_TRUE(cache.savedAt().has_value());
    EXPECT_EQ(readAll(cache.fileURL()), damaged);
}

// A missing file is a missing cache, not an error: load and savedAt give std::nullopt, and clear
// succeeds however many times it runs.
TEST(VaultCache, NoFileMeansNoCacheAndNoError) {
    TemporaryFolder folder;
    const VaultCache cache(folder.path());
    EXPECT_EQ(cache.load(), std::nullopt);
    EXPECT_EQ(cache.savedAt(), std::nullopt);
    EXPECT_FALSE(cache.hasCache());
    cache.clear();
    cache.clear();
    // A folder that does not exist is no different.
    const VaultCache nowhere(folder / "missing");
    EXPECT_EQ(nowhere.load(), std::nullopt);
    EXPECT_FALSE(nowhere.hasCache());
    nowhere.clear();
}

// The link points at a file that does not exist; hasCache counts the entry itself, load refuses it
// as invalid content, and clear removes the link.
TEST(VaultCache, ADanglingLinkIsAnEntryThatFailsToRead) {
    TemporaryFolder folder;
    const VaultCache cache(folder.path());
    std::filesystem::create_symlink(folder / "elsewhere.json", cache.fileURL());
    EXPECT_TRUE(cache.hasCache());
    // A link is never followed: it is refused as damaged content, wherever it points.
    const auto error = thrownBy<StorageError>([&] { cache.load(); });
    EXPECT_EQ(error.kind(), StorageError::Case::invalidContent);
    cache.clear();
    EXPECT_FALSE(cache.hasCache());
}

// The second clear finds nothing to remove and must not throw.
TEST(VaultCache, ClearRemovesTheFileAndTwiceIsFine) {
    TemporaryFolder folder;
    const VaultCache cache(folder.path());
    cache.save(sampleVault());
    EXPECT_TRUE(cache.hasCache());
    cache.clear();
    cache.clear();
    EXPECT_FALSE(cache.hasCache());
    EXPECT_EQ(cache.load(), std::nullopt);
}

// The age is the modification time, the second timespec: 1700000123 s plus 456000000 ns is
// 1700000123456 ms; the access time set to 1700000000 is ignored.
TEST(VaultCache, SavedAtIsTheModificationTime) {
    TemporaryFolder folder;
    const VaultCache cache(folder.path());
    cache.save(sampleVault());
    const timespec times[2] = {{1700000000, 0}, {1700000123, 456000000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, cache.fileURL().c_str(), times, 0), 0);
    const auto savedAt = cache.savedAt();
    ASSERT_TRUE(savedAt.has_value());
    EXPECT_EQ(savedAt->time_since_epoch(), std::chrono::milliseconds(1700000123456));
}

// The earlier save provides the file that must survive the failed one unchanged.
TEST(VaultCache, AFailedSaveLeavesThePreviousFileByteForByte) {
    TemporaryFolder folder;
    const VaultCache cache(folder.path());
    cache.save(sampleVault());
    const auto before = readAll(cache.fileURL());
    {
        // A disk with room for little more than the old file.
        std::signal(SIGXFSZ, SIG_IGN);
        // With SIGXFSZ ignored, a write past the limit fails with an error instead of killing the
        // test process; the 100000-byte body cannot fit under the 1024-byte limit.
        rlimit previous{};
        ::getrlimit(RLIMIT_FSIZE, &previous);
        rlimit narrowed = previous;
        narrowed.rlim_cur = 1024;
        ::setrlimit(RLIMIT_FSIZE, &narrowed);
        // The limit is restored right after the failing save, so the checks and later tests write
        // normally.
        const auto error = thrownBy<StorageError>([&] { cache.save(sampleVault(davivived::Bytes(100000, 0x41))); });
        ::setrlimit(RLIMIT_FSIZE, &previous);
        EXPECT_EQ(error.kind(), StorageError::Case::fileSystem);
    }
    // The failed write leaves no temporary beside the old file.
    EXPECT_EQ(readAll(cache.fileURL()), before);
    EXPECT_EQ(namesIn(folder.path()), (std::set<std::string>{"vault.json", ".vault.lock"}));
    // Into a missing folder nothing is created.
    const VaultCache nowhere(folder / "missing");
    EXPECT_THROW(nowhere.save(sampleVault()), StorageError);
    EXPECT_FALSE(std::filesystem::exists(folder / "missing"));
}

// Owner and other differ only in their email, so ownership is decided by the metadata in the file.
TEST(VaultCache, ASaveForAnAccountWritesOnlyWhileTheFileIsThatAccounts) {
    TemporaryFolder folder;
    const VaultCache cache(folder.path());
    const auto owner = sampleVault().metadata;
    auto other = owner;
    other.email = "someone.else@example.com";
    const auto next = sampleVault(davivived::Bytes{9, 8, 7});

    struct Case {
        const char* name;
        std::function<void()> before;
        bool written;
    };
    // The cases run in order and each builds on the state the previous one left; the last one
    // removes the log-out mark that the one before placed.
    const Case cases[] = {
        {"no file (logged out)", [&] { cache.clear(); }, false},
        {"another account's file",
         [&] {
             cache.save(CachedVault{other, {}});
         },
         false},
        {"a damaged file", [&] { writeText(cache.fileURL(), "{"); }, false},
        {"the account's file, logged out before its removal",
         [&] {
             cache.save(sampleVault());
             vaultstore::LogoutMark(folder.path()).place();
         },
         false},
        {"the account's file",
         [&] {
             vaultstore::LogoutMark(folder.path()).remove();
             cache.save(sampleVault());
         },
         true},
    };
    // When nothing is written, the file must be exactly as before, or still absent, and no
    // temporary may remain in either outcome.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.before();
        const bool present = cache.hasCache();
        const auto content = present ? readAll(cache.fileURL()) : std::string();
        EXPECT_EQ(cache.saveIfOwnedBy(next, owner), c.written);
        if (c.written) {
            EXPECT_EQ(cache.load()->syncData, next.syncData);
        } else {
            EXPECT_EQ(cache.hasCache(), present);
            if (present) {
                EXPECT_EQ(readAll(cache.fileURL()), content);
            }
        }
        for (const auto& name : namesIn(folder.path())) EXPECT_EQ(name.find(".tmp-"), std::string::npos) << name;
    }
}

// The temporaries imitate writers killed before their rename: a dot, the target's name, ".tmp-"
// and a suffix; sweepTemporaries removes those for vault.json and usage.json but keeps the vault
// and its lock.
TEST(VaultCache, ClearAndStartUpSweepWhatKilledWritersLeft) {
    TemporaryFolder folder;
    const VaultCache cache(folder.path());
    cache.save(sampleVault());
    writeText(folder / ".vault.json.tmp-dead000001", "a copy of the vault");
    writeText(folder / ".usage.json.tmp-dead000002", "{}");
    cache.sweepTemporaries();
    EXPECT_EQ(namesIn(folder.path()), (std::set<std::string>{"vault.json", ".vault.lock"}));
    writeText(folder / ".identities.json.tmp-dead000003", "[]");
    // clear removes vault.json and also the identities temporary written after the sweep.
    cache.clear();
    // The lock file stays: removing it would let two holders lock two different files.
    EXPECT_EQ(namesIn(folder.path()), std::set<std::string>{".vault.lock"});
}
