/*
 * Builds the demo note's files and stores them on the test server. demoFiles lists each file's
 * plaintext, id, key choice and host; seedDemoAttachments encrypts each one under the user key
 * through TestAttachmentFiles::make, points its record's "url" at files.staleLink, hands the
 * encrypted body to `files` to serve, and then adds one note cipher carrying every record, in the
 * order demoFiles gives them.
 */
#include "DemoAttachments.hpp"

#include "davivived/crypto/EncString.hpp"

#include <boost/json/array.hpp>

namespace corvanta::testing {

// Each byte is the top 8 bits of a 32-bit state that is advanced once per byte, starting at 65, so
// every call gives the same bytes and unsigned wraparound is well defined. Example: 65 * 1664525 +
// 1013904223 = 1122098348, and 1122098348 >> 24 = 66.
std::string demoLargeFile(std::size_t bytes) {
    std::string content(bytes, '\0');
    std::uint32_t state = 65;
    for (char& c : content) {
        state = state * 1664525U + 1013904223U;
        c = static_cast<char>(state >> 24);
    }
    return content;
}

std::vector<DemoFile> demoFiles(std::size_t largeBytes) {
    std::vector<DemoFile> files{
        {.id = "passport",
         .fileName = "passport-scan.txt",
         .content = "PASSPORT\nSurname: DEMO\nGiven names: ALEX\nNo: X0000000\n",
         .ownKey = true,
         .host = TestAttachmentFiles::LinkHost::other},
        {.id = "codes",
         .fileName = "recovery-codes.txt",
         .content = "1. 4f2a-91c0\n2. 77be-0d13\n3. c0de-5eed\n",
         .ownKey = false,
         .host = TestAttachmentFiles::LinkHost::server},
    };
    // The large file comes last, at index 2, and only when it is asked for.
    if (largeBytes > 0) {
        files.push_back({.id = "large",
                         .fileName = "large.bin",
                         .content = demoLargeFile(largeBytes),
                         .ownKey = true,
                         .host = TestAttachmentFiles::LinkHost::other});
    }
    return files;
}

void seedDemoAttachments(TestVaultServer& server, TestAttachmentFiles& files,
                         const davivived::SymmetricCryptoKey& userKey, std::size_t largeBytes) {
    // Every file hangs under this one cipher id.
    const std::string cipherId = "demo-travel-documents";
    boost::json::array records;
    for (const DemoFile& file : demoFiles(largeBytes)) {
        auto made = TestAttachmentFiles::make(file.id, file.fileName, file.content, userKey, file.ownKey);
        made.record["url"] = files.staleLink(file.id);
        records.push_back(made.record);
        files.add({.cipherId = cipherId, .attachmentId = file.id, .body = std::move(made.body), .host = file.host});
    }
    // Type 2, with its name and notes encrypted under the same user key.
    server.addCipher(boost::json::object{
        {"id", cipherId},
        {"type", 2},
        {"name",
         davivived::EncString::encrypt(davivived::toBytes(std::string_view("Travel documents")), userKey).serialized()},
        {"notes",
         davivived::EncString::encrypt(davivived::toBytes(std::string_view("Scans kept with the vault.")), userKey)
             .serialized()},
        {"attachments", std::move(records)}});
}

}  // namespace corvanta::testing
