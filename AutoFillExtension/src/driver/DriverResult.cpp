/*
 * Renders a DriverResult as one JSON line and maps it to the process exit status. json builds a
 * Boost.JSON tree that gets every allocation from a memory resource which wipes each block when it
 * is released. It then serialises the tree in chunks into a SecureString and appends the newline.
 * exitStatus gives 0 for a credential, or kCancelStatusBase plus the cancellation code.
 */
#include "driver/DriverResult.hpp"

#include "davivived/text/Base64.hpp"

#include <boost/json.hpp>

#include <array>
#include <cstddef>
#include <new>

namespace autofill {

namespace {

namespace bj = boost::json;

// Gives the JSON tree memory that is wiped when it is returned, since a credential's secret
// passes through it.
class WipingResource final : public boost::container::pmr::memory_resource {
private:
    // Uses aligned new so the alignment the JSON containers request is kept; the matching aligned
    // delete is below.
    void* do_allocate(std::size_t bytes, std::size_t alignment) override {
        return ::operator new(bytes, std::align_val_t(alignment));
    }
    // The size passed back is the size that was allocated, so the whole block is overwritten
    // before it is freed.
    void do_deallocate(void* p, std::size_t bytes, std::size_t alignment) override {
        davivived::secureWipe(p, bytes);
        ::operator delete(p, std::align_val_t(alignment));
    }
    // Only the same instance compares equal, so one tree's storage is never mixed with another
    // resource's.
    bool do_is_equal(const memory_resource& other) const noexcept override { return this == &other; }
};

std::string encode(const davivived::Bytes& bytes) {
    return davivived::base64::encodeUrl(bytes);
}

// out uses the caller's storage, so nested strings, including the password and the code, land in
// wiped memory. Secret texts are assigned as string_view, so the tree copies them into that
// storage.
bj::object credentialJson(const DriverResult::Outcome& outcome, const bj::storage_ptr& storage) {
    bj::object out(storage);
    if (const auto* p = std::get_if<PasswordCredential>(&outcome)) {
        out["type"] = "password";
        out["user"] = p->user;
        out["password"] = std::string_view(p->password);
    } else if (const auto* c = std::get_if<OneTimeCodeCredential>(&outcome)) {
        out["type"] = "oneTimeCode";
        out["code"] = std::string_view(c->code);
    } else if (const auto* a = std::get_if<PasskeyAssertionCredential>(&outcome)) {
        out["type"] = "passkeyAssertion";
        out["userHandle"] = encode(a->userHandle);
        out["relyingParty"] = a->relyingParty;
        out["signature"] = encode(a->signature);
        out["clientDataHash"] = encode(a->clientDataHash);
        out["authenticatorData"] = encode(a->authenticatorData);
        out["credentialID"] = encode(a->credentialID);
    } else if (const auto* r = std::get_if<PasskeyRegistrationCredential>(&outcome)) {
        out["type"] = "passkeyRegistration";
        out["relyingParty"] = r->relyingParty;
        out["clientDataHash"] = encode(r->clientDataHash);
        out["credentialID"] = encode(r->credentialID);
        out["attestationObject"] = encode(r->attestationObject);
    }
    return out;
}

}  // namespace

davivived::SecureString DriverResult::json() const {
    // The resource is declared before the inner block and outlives it, so every node is released
    // into it before it is destroyed.
    WipingResource resource;
    davivived::SecureString text;
    {
        const bj::storage_ptr storage(&resource);
        bj::object root(storage);
        if (const auto* code = std::get_if<ProviderErrorCode>(&outcome)) {
            // The code is written as its integer value.
            root["cancelled"] = static_cast<int>(*code);
        } else {
            root["completed"] = credentialJson(outcome, storage);
        }
        bj::serializer serializer;
        // Building the value with the same storage moves root instead of copying it into memory
        // that is not wiped.
        const bj::value value(std::move(root), storage);
        serializer.reset(&value);
        // Each read emits at most 1024 characters, and the loop appends chunks until the
        // serializer is done. The stack buffer held parts of the text, so it is wiped afterwards.
        std::array<char, 1024> buffer{};
        while (!serializer.done()) text.append(serializer.read(buffer.data(), buffer.size()));
        davivived::secureWipe(buffer.data(), buffer.size());
    }
    text.push_back('\n');
    return text;
}

int DriverResult::exitStatus() const {
    if (const auto* code = std::get_if<ProviderErrorCode>(&outcome)) {
        // For example, code 1 gives status 11.
        return kCancelStatusBase + static_cast<int>(*code);
    }
    return 0;
}

}  // namespace autofill
