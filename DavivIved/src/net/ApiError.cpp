#include "davivived/net/ApiError.hpp"

#include "davivived/text/UnicodeText.hpp"

#include <fmt/format.h>

#include <utility>

namespace davivived {

ApiError::ApiError(Case c, int status, std::string body, std::string endpoint, std::string text)
    : case_(c), status_(status), body_(std::move(body)), endpoint_(std::move(endpoint)), text_(std::move(text)) {
    description_ = case_ == Case::http ? fmt::format("http(status: {}, endpoint: \"{}\")", status_, endpoint_)
                                       : fmt::format("invalidResponse(\"{}\")", text_);
}

ApiError ApiError::http(int status, std::string body, std::string endpoint) {
    return {Case::http, status, std::move(body), std::move(endpoint), {}};
}

ApiError ApiError::invalidResponse(std::string text) {
    return {Case::invalidResponse, 0, {}, {}, std::move(text)};
}

bool ApiError::isStaleRevision() const {
    if (case_ != Case::http || status_ != 400) return false;
    return text::lowercased(body_).find("out of date") != std::string::npos;
}

}  // namespace davivived
