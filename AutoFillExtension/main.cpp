// The AutoFill plug-in's driver: see DriverProgram.hpp.
#include "driver/DriverProgram.hpp"

int main(int argc, char** argv) {
    return autofill::runDriver(argc, argv);
}
