// The AutoFill plug-in's driver: see DriverProgram.hpp. "--version" is answered before
// anything else is looked at.
#include "driver/DriverProgram.hpp"

#include "platform/program/VersionOption.hpp"

int main(int argc, char** argv) {
    if (const auto status = platform::VersionOption::answer(argc, argv, "corvanta-autofill")) return *status;
    return autofill::runDriver(argc, argv);
}
