/*
 * Builds DecodingError values for four failure cases along with their one-line message. The
 * message names the case, the key or expected type, the record, the coding path and the
 * description. The factories only pick the case; the constructor composes message_ once from the
 * stored fields.
 */
#include "davivived/json/DecodingError.hpp"

#include <utility>

namespace davivived {

std::string describeCodingPath(const CodingPath& path) {
    // An empty path names the root.
    if (path.empty()) return "<root>";
    std::string out;
    // Indexes are bracketed with no dot, and members are joined by dots. The path [items, 2, name]
    // gives items[2].name, and a path that starts with an index gives [0].name.
    for (const auto& key : path) {
        if (key.intValue) {
            out += '[';
            out += std::to_string(*key.intValue);
            out += ']';
        } else {
            if (!out.empty()) out += '.';
            out += key.stringValue;
        }
    }
    return out;
}

std::string_view DecodingError::caseName() const noexcept {
    switch (case_) {
        case DecodingError::Case::typeMismatch:
            return "typeMismatch";
        case DecodingError::Case::valueNotFound:
            return "valueNotFound";
        case DecodingError::Case::keyNotFound:
            return "keyNotFound";
        case DecodingError::Case::dataCorrupted:
            return "dataCorrupted";
    }
    // Reached only for a Case value outside the four named ones.
    return "decodingError";
}

DecodingError::DecodingError(Case c, std::string key, CodingPath path, std::string description, std::string record)
    : case_(c),
      key_(std::move(key)),
      path_(std::move(path)),
      description_(std::move(description)),
      record_(std::move(record)) {
    message_ = caseName();
    if (!key_.empty()) {
        // Only a missing key is put in quotes, as in keyNotFound "id" at <root>: ...; typeMismatch
        // String at ... leaves the expected type bare.
        message_ += c == Case::keyNotFound ? " \"" + key_ + "\"" : " " + key_;
    }
    // An empty record adds nothing, so the message goes straight from the key to the path.
    if (!record_.empty()) message_ += " in " + record_;
    message_ += " at " + describeCodingPath(path_);
    message_ += ": " + description_;
}

DecodingError DecodingError::typeMismatch(std::string expected, CodingPath path, std::string description,
                                          std::string record) {
    return {Case::typeMismatch, std::move(expected), std::move(path), std::move(description), std::move(record)};
}

DecodingError DecodingError::valueNotFound(std::string expected, CodingPath path, std::string description,
                                           std::string record) {
    return {Case::valueNotFound, std::move(expected), std::move(path), std::move(description), std::move(record)};
}

DecodingError DecodingError::keyNotFound(std::string key, CodingPath path, std::string description,
                                         std::string record) {
    return {Case::keyNotFound, std::move(key), std::move(path), std::move(description), std::move(record)};
}

DecodingError DecodingError::dataCorrupted(CodingPath path, std::string description, std::string record) {
    // Corrupt data names no key, so the message goes straight from the case name to the record or
    // the path.
    return {Case::dataCorrupted, {}, std::move(path), std::move(description), std::move(record)};
}

}  // namespace davivived
