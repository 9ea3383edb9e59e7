/*
 * Entry point: hands the arguments to RunProgram and exits with its result.
 */
#include "app/ProgramStart.h"

int main(int argc, char** argv) {
    return corvane::RunProgram(argc, argv);
}
