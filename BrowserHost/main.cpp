// KRVHost: answers the product's browser extension over native messaging.

#include "HostProgram.hpp"

int main(int argc, char** argv) {
    return krvhost::HostProgram::run(argc, argv);
}
