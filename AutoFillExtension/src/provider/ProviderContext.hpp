#pragma once
// The system's side of one request, as the controller sees it: where a chosen credential or a
// cancellation goes. The driver implements it by printing the result; tests record the calls.
// Every call happens on the UI thread.

#include "provider/ProviderTypes.hpp"

#include <functional>

namespace autofill {

class ProviderContext {
public:
    virtual ~ProviderContext() = default;

    virtual void completeRequest(PasswordCredential credential) = 0;
    virtual void completeOneTimeCodeRequest(OneTimeCodeCredential credential) = 0;
    virtual void completeAssertionRequest(PasskeyAssertionCredential credential) = 0;
    /// `completion` receives whether the system accepted the new passkey; it may run later.
    virtual void completeRegistrationRequest(PasskeyRegistrationCredential credential,
                                             std::function<void(bool)> completion) = 0;
    virtual void cancelRequest(ProviderErrorCode code) = 0;

protected:
    ProviderContext() = default;
    ProviderContext(const ProviderContext&) = default;
    ProviderContext& operator=(const ProviderContext&) = default;
};

}  // namespace autofill
