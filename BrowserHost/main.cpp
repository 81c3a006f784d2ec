// KRVHost: answers the product's browser extension over native messaging. "--version" is
// answered before the caller check and before anything else is looked at.

#include "runtime/HostProgram.hpp"

#include "platform/program/VersionOption.hpp"
#include "vaultstore/browser/BrowserIntegration.hpp"

int main(int argc, char** argv) {
    if (const auto status = platform::VersionOption::answer(argc, argv, "KRVHost")) return *status;
    // The same origin the installer writes into the browsers' manifests.
    return krvhost::HostProgram::run(argc, argv, vaultstore::BrowserIntegration::allowedOrigin());
}
