#pragma once
// The error by which the library reports a failed exchange with the vault server,
// or an answer whose content the system refuses. It carries no user-facing text:
// callers choose the message (and use isStaleRevision() to explain a lost race
// with another device).

#include "davivived/core/Error.hpp"

#include <optional>
#include <string>

namespace davivived {

class ApiError : public Error {
public:
    enum class Case {
        /// The server answered with a status outside 200...299.
        http,
        /// The answer is unusable, or carries a value the system refuses.
        invalidResponse,
    };

    /// status: the HTTP status code; body: the answer as UTF-8 text ("<binary>"
    /// when it is not UTF-8); endpoint: the percent-decoded request path.
    static ApiError http(int status, std::string body, std::string endpoint);
    static ApiError invalidResponse(std::string text);

    Case kind() const noexcept { return case_; }
    bool isHttp() const noexcept { return case_ == Case::http; }
    bool isInvalidResponse() const noexcept { return case_ == Case::invalidResponse; }

    /// Members of the http case; 0 and empty for invalidResponse.
    int status() const noexcept { return status_; }
    const std::string& body() const noexcept { return body_; }
    const std::string& endpoint() const noexcept { return endpoint_; }
    /// The text of the invalidResponse case; empty for http.
    const std::string& text() const noexcept { return text_; }

    /// True exactly for an http error with status 400 whose body, lower-cased,
    /// contains "out of date": the server refused a write made against an older
    /// revision of the item.
    bool isStaleRevision() const;

    /// The server's own sentence about the failure, when the http body is a JSON object
    /// that carries one (member names in any letter case, as servers differ): the error
    /// model's "Message", else "message" (for "The model state is invalid." the first
    /// text of its "validationErrors" instead), else an "error_description" that is a
    /// sentence (holds a space; a bare code such as "invalid_grant" is none). Returned as
    /// plain one-line text, cut at 300 characters; nothing for any other body.
    std::optional<std::string> serverMessage() const;
    /// The "error" member of an http body that is a JSON object (the token endpoint's code,
    /// such as "invalid_grant"); nothing for any other body.
    std::optional<std::string> errorCode() const;

    /// A developer-facing description: the case, status and endpoint, or the
    /// invalid-response text. The server's body is not repeated here.
    const char* what() const noexcept override { return description_.c_str(); }

    std::string_view domain() const noexcept override { return "api"; }
    std::string_view caseName() const noexcept override { return case_ == Case::http ? "http" : "invalidResponse"; }

    friend bool operator==(const ApiError& a, const ApiError& b) {
        return a.case_ == b.case_ && a.status_ == b.status_ && a.body_ == b.body_ && a.endpoint_ == b.endpoint_ &&
               a.text_ == b.text_;
    }

private:
    ApiError(Case c, int status, std::string body, std::string endpoint, std::string text);

    Case case_;
    int status_ = 0;
    std::string body_;
    std::string endpoint_;
    std::string text_;
    std::string description_;
};

}  // namespace davivived
