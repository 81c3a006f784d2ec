#pragma once
// The parts of a cipher for the kinds after the first four (SSH keys, bank accounts,
// driver's licences, passports): every member an encrypted string, read under its
// camelCase then its PascalCase key, as WireRecords.hpp describes.

#include "davivived/json/FlatValue.hpp"
#include "davivived/json/JsonReader.hpp"

#include <boost/json/value.hpp>

#include <concepts>
#include <optional>
#include <string>
#include <string_view>

namespace davivived {

/// The texts of a cipher record: its own (std::string) or views into a flat value.
template <typename Text>
concept WireText = std::same_as<Text, std::string> || std::same_as<Text, std::string_view>;

/// The SSH key part of a cipher, in the order of the wire record.
template <WireText Text>
struct BasicSshKeyData {
    std::optional<Text> privateKey{};
    std::optional<Text> publicKey{};
    std::optional<Text> keyFingerprint{};

    static BasicSshKeyData decode(const boost::json::value& value,
                                  const json::DecodingPath& path = {}) requires std::same_as<Text, std::string>;
    static BasicSshKeyData decode(const json::FlatValue& value, const json::DecodingPath& path = {});
};
using SshKeyData = BasicSshKeyData<std::string>;

/// The bank account part of a cipher, in the order of the wire record.
template <WireText Text>
struct BasicBankAccountData {
    std::optional<Text> bankName{};
    std::optional<Text> nameOnAccount{};
    std::optional<Text> accountType{};
    std::optional<Text> accountNumber{};
    std::optional<Text> routingNumber{};
    std::optional<Text> branchNumber{};
    std::optional<Text> pin{};
    std::optional<Text> swiftCode{};
    std::optional<Text> iban{};
    std::optional<Text> bankContactPhone{};

    static BasicBankAccountData decode(const boost::json::value& value,
                                       const json::DecodingPath& path = {}) requires std::same_as<Text, std::string>;
    static BasicBankAccountData decode(const json::FlatValue& value, const json::DecodingPath& path = {});
};
using BankAccountData = BasicBankAccountData<std::string>;

/// The driver's licence part of a cipher, in the order of the wire record.
template <WireText Text>
struct BasicDriversLicenseData {
    std::optional<Text> firstName{};
    std::optional<Text> middleName{};
    std::optional<Text> lastName{};
    std::optional<Text> dateOfBirth{};
    std::optional<Text> licenseNumber{};
    std::optional<Text> issuingCountry{};
    std::optional<Text> issuingState{};
    std::optional<Text> issueDate{};
    std::optional<Text> issuingAuthority{};
    std::optional<Text> expirationDate{};
    std::optional<Text> licenseClass{};

    static BasicDriversLicenseData decode(const boost::json::value& value,
                                          const json::DecodingPath& path = {}) requires std::same_as<Text, std::string>;
    static BasicDriversLicenseData decode(const json::FlatValue& value, const json::DecodingPath& path = {});
};
using DriversLicenseData = BasicDriversLicenseData<std::string>;

/// The passport part of a cipher, in the order of the wire record.
template <WireText Text>
struct BasicPassportData {
    std::optional<Text> surname{};
    std::optional<Text> givenName{};
    std::optional<Text> dateOfBirth{};
    std::optional<Text> sex{};
    std::optional<Text> birthPlace{};
    std::optional<Text> nationality{};
    std::optional<Text> passportNumber{};
    std::optional<Text> passportType{};
    std::optional<Text> issuingCountry{};
    std::optional<Text> issuingAuthority{};
    std::optional<Text> issueDate{};
    std::optional<Text> expirationDate{};
    std::optional<Text> nationalIdentificationNumber{};

    static BasicPassportData decode(const boost::json::value& value,
                                    const json::DecodingPath& path = {}) requires std::same_as<Text, std::string>;
    static BasicPassportData decode(const json::FlatValue& value, const json::DecodingPath& path = {});
};
using PassportData = BasicPassportData<std::string>;

}  // namespace davivived
