// Writes an FBX file of a grid mesh with one blend shape in one animation stack
// (support/fbx_shape_document.h):
//   fbx_shape_gen OUT GRID FRAMES
// GRID x GRID points in quads; the shape's weight runs linearly from 0 to 100 % over the FRAMES
// frames, so every frame has a weight of its own and the read bakes every frame's vertices: a
// long read that the program's tests stop during one.
#include "support/fbx_shape_document.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

int main(int argc, char **argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: fbx_shape_gen OUT GRID FRAMES\n");
        return 2;
    }
    const int grid = std::atoi(argv[2]), frames = std::atoi(argv[3]);
    if (grid < 2 || frames < 2) {
        std::fprintf(stderr, "fbx_shape_gen: a grid of at least 2 x 2 points and two frames\n");
        return 2;
    }
    const std::vector<unsigned char> bytes = fumo_test::shape_document({{{0, 0}, {double(frames - 1), 100}}}, 0x04, grid);
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "fbx_shape_gen: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
