/*
 * Turns JSON records for SSH keys, bank accounts, driver's licenses and passports into typed
 * structs, each through a declarative RecordReader member table. Each record kind has a reader
 * function that builds its table once, in a function-local static, and both decode overloads of
 * that kind forward to it, so a boost::json::value and a json::FlatValue are read against the same
 * table. Every member in these four tables is registered with optional and listed under a
 * camelCase and a PascalCase key. The structs are templated on their text type and explicitly
 * instantiated for std::string and std::string_view, and the boost::json::value overload is
 * constrained to the std::string form.
 */
#include "davivived/net/WireKindRecords.hpp"

#include "davivived/json/RecordReader.hpp"

namespace davivived {

using json::DecodingPath;
using json::RecordReader;

namespace {

// Each Text instantiation is a distinct function with its own static, so the std::string and
// std::string_view forms never share one reader object.
template <WireText Text>
const RecordReader<BasicSshKeyData<Text>>& sshKeyDataReader() {
    using D = BasicSshKeyData<Text>;
    using R = RecordReader<D>;
    // A function-local static is initialized once, on the first call, and the language makes that
    // initialization thread-safe, so the member table is not rebuilt on every decode. Three
    // members are registered.
    static const R reader("SshKeyData",
                          {
                              R::template optional<&D::privateKey>({"privateKey", "PrivateKey"}),
                              R::template optional<&D::publicKey>({"publicKey", "PublicKey"}),
                              R::template optional<&D::keyFingerprint>({"keyFingerprint", "KeyFingerprint"}),
                          });
    return reader;
}

}  // namespace

// Limited by its requires clause to the owning std::string form; the std::string_view form can
// only be decoded from a json::FlatValue.
template <WireText Text>
BasicSshKeyData<Text> BasicSshKeyData<Text>::decode(const boost::json::value& value,
                                                    const DecodingPath& path) requires std::same_as<Text, std::string> {
    return sshKeyDataReader<Text>().decode(value, path);
}

// Unconstrained, so it serves both text types, and it goes through the same static reader as the
// boost::json::value overload.
template <WireText Text>
BasicSshKeyData<Text> BasicSshKeyData<Text>::decode(const json::FlatValue& value, const DecodingPath& path) {
    return sshKeyDataReader<Text>().decode(value, path);
}

// Explicit instantiation emits this struct's member definitions here; for std::string_view the
// boost::json::value overload is left out because its constraint is not satisfied.
template struct BasicSshKeyData<std::string>;
template struct BasicSshKeyData<std::string_view>;

namespace {

template <WireText Text>
const RecordReader<BasicBankAccountData<Text>>& bankAccountDataReader() {
    using D = BasicBankAccountData<Text>;
    using R = RecordReader<D>;
    // Ten members, all registered with optional, each listed camelCase first and then PascalCase.
    static const R reader("BankAccountData",
                          {
                              R::template optional<&D::bankName>({"bankName", "BankName"}),
                              R::template optional<&D::nameOnAccount>({"nameOnAccount", "NameOnAccount"}),
                              R::template optional<&D::accountType>({"accountType", "AccountType"}),
                              R::template optional<&D::accountNumber>({"accountNumber", "AccountNumber"}),
                              R::template optional<&D::routingNumber>({"routingNumber", "RoutingNumber"}),
                              R::template optional<&D::branchNumber>({"branchNumber", "BranchNumber"}),
                              R::template optional<&D::pin>({"pin", "Pin"}),
                              R::template optional<&D::swiftCode>({"swiftCode", "SwiftCode"}),
                              R::template optional<&D::iban>({"iban", "Iban"}),
                              R::template optional<&D::bankContactPhone>({"bankContactPhone", "BankContactPhone"}),
                          });
    return reader;
}

}  // namespace

// Forwards to the shared bank account reader; std::string only, like the other boost::json::value
// overloads.
template <WireText Text>
BasicBankAccountData<Text> BasicBankAccountData<Text>::decode(
    const boost::json::value& value, const DecodingPath& path) requires std::same_as<Text, std::string> {
    return bankAccountDataReader<Text>().decode(value, path);
}

// The FlatValue path for both text types, reading through the same table as the overload above.
template <WireText Text>
BasicBankAccountData<Text> BasicBankAccountData<Text>::decode(const json::FlatValue& value, const DecodingPath& path) {
    return bankAccountDataReader<Text>().decode(value, path);
}

template struct BasicBankAccountData<std::string>;
template struct BasicBankAccountData<std::string_view>;

namespace {

template <WireText Text>
const RecordReader<BasicDriversLicenseData<Text>>& driversLicenseDataReader() {
    using D = BasicDriversLicenseData<Text>;
    using R = RecordReader<D>;
    // Eleven members, all optional, including the three date members dateOfBirth, issueDate and
    // expirationDate.
    static const R reader("DriversLicenseData",
                          {
                              R::template optional<&D::firstName>({"firstName", "FirstName"}),
                              R::template optional<&D::middleName>({"middleName", "MiddleName"}),
                              R::template optional<&D::lastName>({"lastName", "LastName"}),
                              R::template optional<&D::dateOfBirth>({"dateOfBirth", "DateOfBirth"}),
                              R::template optional<&D::licenseNumber>({"licenseNumber", "LicenseNumber"}),
                              R::template optional<&D::issuingCountry>({"issuingCountry", "IssuingCountry"}),
                              R::template optional<&D::issuingState>({"issuingState", "IssuingState"}),
                              R::template optional<&D::issueDate>({"issueDate", "IssueDate"}),
                              R::template optional<&D::issuingAuthority>({"issuingAuthority", "IssuingAuthority"}),
                              R::template optional<&D::expirationDate>({"expirationDate", "ExpirationDate"}),
                              R::template optional<&D::licenseClass>({"licenseClass", "LicenseClass"}),
                          });
    return reader;
}

}  // namespace

// std::string only, through the shared driver's license reader.
template <WireText Text>
BasicDriversLicenseData<Text> BasicDriversLicenseData<Text>::decode(
    const boost::json::value& value, const DecodingPath& path) requires std::same_as<Text, std::string> {
    return driversLicenseDataReader<Text>().decode(value, path);
}

// Serves both text types through the same driver's license reader.
template <WireText Text>
BasicDriversLicenseData<Text> BasicDriversLicenseData<Text>::decode(const json::FlatValue& value,
                                                                    const DecodingPath& path) {
    return driversLicenseDataReader<Text>().decode(value, path);
}

template struct BasicDriversLicenseData<std::string>;
template struct BasicDriversLicenseData<std::string_view>;

namespace {

template <WireText Text>
const RecordReader<BasicPassportData<Text>>& passportDataReader() {
    using D = BasicPassportData<Text>;
    using R = RecordReader<D>;
    // Thirteen members, all optional; nationalIdentificationNumber is wrapped onto two lines only
    // for width and is registered the same way as the rest.
    static const R reader("PassportData",
                          {
                              R::template optional<&D::surname>({"surname", "Surname"}),
                              R::template optional<&D::givenName>({"givenName", "GivenName"}),
                              R::template optional<&D::dateOfBirth>({"dateOfBirth", "DateOfBirth"}),
                              R::template optional<&D::sex>({"sex", "Sex"}),
                              R::template optional<&D::birthPlace>({"birthPlace", "BirthPlace"}),
                              R::template optional<&D::nationality>({"nationality", "Nationality"}),
                              R::template optional<&D::passportNumber>({"passportNumber", "PassportNumber"}),
                              R::template optional<&D::passportType>({"passportType", "PassportType"}),
                              R::template optional<&D::issuingCountry>({"issuingCountry", "IssuingCountry"}),
                              R::template optional<&D::issuingAuthority>({"issuingAuthority", "IssuingAuthority"}),
                              R::template optional<&D::issueDate>({"issueDate", "IssueDate"}),
                              R::template optional<&D::expirationDate>({"expirationDate", "ExpirationDate"}),
                              R::template optional<&D::nationalIdentificationNumber>(
                                  {"nationalIdentificationNumber", "NationalIdentificationNumber"}),
                          });
    return reader;
}

}  // namespace

// std::string only, through the shared passport reader.
template <WireText Text>
BasicPassportData<Text> BasicPassportData<Text>::decode(
    const boost::json::value& value, const DecodingPath& path) requires std::same_as<Text, std::string> {
    return passportDataReader<Text>().decode(value, path);
}

// Serves both text types through the same passport reader.
template <WireText Text>
BasicPassportData<Text> BasicPassportData<Text>::decode(const json::FlatValue& value, const DecodingPath& path) {
    return passportDataReader<Text>().decode(value, path);
}

template struct BasicPassportData<std::string>;
template struct BasicPassportData<std::string_view>;

}  // namespace davivived
