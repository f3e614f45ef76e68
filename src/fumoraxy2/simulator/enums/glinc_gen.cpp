// Writes the shader include of the settings enumerations to the path given as its argument.
// Run by the build; the file is rewritten only when its text changes.
#include "fumoraxy2/simulator/enums/enums.h"
#include "fumoraxy2/simulator/enums/generated_file.h"

#include <cstdio>

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.glinc\n", argv[0]);
        return 2;
    }
    return fumoraxy_simulator::write_generated_file(argv[0], argv[1], fumoraxy_simulator::build_glsl_enums_text());
}
