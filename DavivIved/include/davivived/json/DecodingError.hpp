#pragma once
// The error of every JSON reading in the library: the body is not JSON, a value has
// the wrong kind, or a required member is missing. It names the record that was
// being read and the path of members and list positions that led to the failure,
// so that the caller (the API client adds the endpoint) can tell what went wrong.

#include "davivived/core/Error.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace davivived {

/// One step of a coding path: a member name, or a position in a list.
struct CodingKey {
    std::string stringValue;
    std::optional<std::size_t> intValue;

    static CodingKey member(std::string name) { return {std::move(name), std::nullopt}; }
    static CodingKey index(std::size_t position) { return {"Index " + std::to_string(position), position}; }

    friend bool operator==(const CodingKey&, const CodingKey&) = default;
};

using CodingPath = std::vector<CodingKey>;

/// Writes a coding path as "ciphers[3].login.uris[0]"; the empty path is "<root>".
std::string describeCodingPath(const CodingPath& path);

class DecodingError : public Error {
public:
    enum class Case {
        /// A value is there but of another JSON kind than the one expected.
        typeMismatch,
        /// A value is JSON null where a value is required.
        valueNotFound,
        /// A required member is missing (or null under every candidate key).
        keyNotFound,
        /// The data is not JSON, nests too deeply, or a number does not fit.
        dataCorrupted,
    };

    /// `expected` names the kind that was wanted, e.g. "Int64", "String", "Bool", "Object".
    static DecodingError typeMismatch(std::string expected, CodingPath path, std::string description,
                                      std::string record = {});
    static DecodingError valueNotFound(std::string expected, CodingPath path, std::string description,
                                       std::string record = {});
    /// `key` is the first candidate key; `path` is the path of the object that lacks it.
    static DecodingError keyNotFound(std::string key, CodingPath path, std::string description,
                                     std::string record = {});
    static DecodingError dataCorrupted(CodingPath path, std::string description, std::string record = {});

    Case kind() const noexcept { return case_; }
    /// The missing key of keyNotFound; empty otherwise.
    const std::string& key() const noexcept { return key_; }
    /// The expected kind of typeMismatch and valueNotFound; empty otherwise.
    const std::string& expectedType() const noexcept { return key_; }
    const CodingPath& codingPath() const noexcept { return path_; }
    /// The description text, e.g. `none of ["kdf", "Kdf"] present`.
    const std::string& debugDescription() const noexcept { return description_; }
    /// The record being read when the failure happened (e.g. "CipherResponse"); may be empty.
    const std::string& record() const noexcept { return record_; }

    /// e.g. `keyNotFound "id" in CipherResponse at ciphers[1]: none of ["id", "Id"] present`.
    const char* what() const noexcept override { return message_.c_str(); }

    std::string_view domain() const noexcept override { return "decoding"; }
    std::string_view caseName() const noexcept override;

    friend bool operator==(const DecodingError& a, const DecodingError& b) {
        return a.case_ == b.case_ && a.key_ == b.key_ && a.path_ == b.path_ && a.description_ == b.description_ &&
               a.record_ == b.record_;
    }

private:
    DecodingError(Case c, std::string key, CodingPath path, std::string description, std::string record);

    Case case_;
    std::string key_;
    CodingPath path_;
    std::string description_;
    std::string record_;
    std::string message_;
};

}  // namespace davivived
