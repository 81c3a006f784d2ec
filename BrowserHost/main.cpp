// KRVHost: answers the product's browser extension over native messaging.

#include "runtime/HostProgram.hpp"

#include "vaultstore/browser/BrowserIntegration.hpp"

int main(int argc, char** argv) {
    // The same origin the installer writes into the browsers' manifests.
    return krvhost::HostProgram::run(argc, argv, vaultstore::BrowserIntegration::allowedOrigin());
}
