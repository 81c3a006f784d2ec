#include "DemoAttachments.hpp"

#include "davivived/crypto/EncString.hpp"

#include <boost/json/array.hpp>

namespace corvanta::testing {

std::string demoLargeFile(std::size_t bytes) {
    std::string content(bytes, '\0');
    std::uint32_t state = 65;
    for (char& c : content) {
        state = state * 1664525U + 1013904223U;
        c = static_cast<char>(state >> 24);
    }
    return content;
}

void seedDemoAttachments(TestVaultServer& server, TestAttachmentFiles& files,
                         const davivived::SymmetricCryptoKey& userKey, std::size_t largeBytes) {
    const std::string cipherId = "demo-travel-documents";
    boost::json::array records;
    const auto add = [&](const std::string& id, std::string_view name, const std::string& content, bool ownKey,
                         TestAttachmentFiles::LinkHost host) {
        auto made = TestAttachmentFiles::make(id, name, content, userKey, ownKey);
        made.record["url"] = files.staleLink(id);
        records.push_back(made.record);
        files.add({.cipherId = cipherId, .attachmentId = id, .body = std::move(made.body), .host = host});
    };
    add("passport", "passport-scan.txt", "PASSPORT\nSurname: DEMO\nGiven names: ALEX\nNo: X0000000\n", true,
        TestAttachmentFiles::LinkHost::other);
    add("codes", "recovery-codes.txt", "1. 4f2a-91c0\n2. 77be-0d13\n3. c0de-5eed\n", false,
        TestAttachmentFiles::LinkHost::server);
    if (largeBytes > 0)
        add("large", "large.bin", demoLargeFile(largeBytes), true, TestAttachmentFiles::LinkHost::other);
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
