#pragma once
// The identities the AutoFill store holds, in the form of the file "identities.json" in the
// vault folder: what the live publisher writes and what the AutoFill plug-in and its driver
// read. Password identities come first, then one-time-code identities, then passkey
// identities, each in the order the builders made them.
//
// The file is one JSON object: {"version": 1, "identities": [...]} with entries
//   {"type": "password", "serviceIdentifier": {"identifier": host, "type": "domain"},
//    "user": name, "recordIdentifier": id}
//   {"type": "oneTimeCode", "serviceIdentifier": {...}, "label": name, "recordIdentifier": id}
//   {"type": "passkey", "relyingPartyIdentifier": rp, "userName": name,
//    "credentialID": base64url, "userHandle": base64url, "recordIdentifier": id}
// It holds hosts and user names in clear, as the system's store would, and no secret.

#include "vaultstore/fill/CredentialDescriptor.hpp"
#include "vaultstore/fill/PasskeyDescriptor.hpp"

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vaultstore {

struct PublishedIdentities {
    struct Password {
        std::string serviceIdentifier;
        std::string user;
        std::string recordIdentifier;
        friend bool operator==(const Password&, const Password&) = default;
    };
    struct OneTimeCode {
        std::string serviceIdentifier;
        std::string label;
        std::string recordIdentifier;
        friend bool operator==(const OneTimeCode&, const OneTimeCode&) = default;
    };

    std::vector<Password> passwords;
    std::vector<OneTimeCode> oneTimeCodes;
    std::vector<PasskeyDescriptor> passkeys;

    friend bool operator==(const PublishedIdentities&, const PublishedIdentities&) = default;

    /// The file's name in the vault folder.
    static constexpr std::string_view fileName = "identities.json";
    /// A larger file is refused as damaged, unread.
    static constexpr std::size_t maxFileSize = std::size_t{256} << 20;

    /// One password identity per descriptor, one one-time-code identity per descriptor that
    /// has a one-time code (user name as label), one passkey identity per passkey descriptor.
    static PublishedIdentities from(const std::vector<CredentialDescriptor>& credentials,
                                    const std::vector<PasskeyDescriptor>& passkeys);

    /// The file's JSON text. Throws davivived::json::EncodingError for text that is not UTF-8.
    std::string json() const;

    /// Reads the JSON text of the file. Throws StorageError (invalidContent, naming `source`)
    /// for anything that is not such a file: no partial result.
    static PublishedIdentities parse(std::string_view text, const std::filesystem::path& source = {});

    /// Reads the file; no file means no identities (AutoFill is off or nothing was published).
    /// Throws StorageError when it exists but cannot be read or is not such a file.
    static PublishedIdentities read(const std::filesystem::path& file);
};

}  // namespace vaultstore
