// The browser host built for the browser end-to-end test: the same program, whose caller
// check accepts the test extension of tests/BrowserHost/chromium/extension instead of the
// product's extension.

#include "runtime/HostProgram.hpp"

int main(int argc, char** argv) {
    return krvhost::HostProgram::run(argc, argv, "chrome-extension://" CORVANTA_TEST_EXTENSION_ID "/");
}
