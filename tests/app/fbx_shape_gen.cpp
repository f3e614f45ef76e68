// Writes an FBX file of a grid mesh with blend shapes in one animation stack
// (support/fbx_shape_document.h):
//   fbx_shape_gen OUT GRID FRAMES [CHANNELS]
// GRID x GRID points in quads; each of the CHANNELS shapes (1 unless given) has a weight that
// runs linearly from 0 to 100 % over the FRAMES frames, so every frame has weights of its own.
// More channels make each frame's weights longer to evaluate, not its vertices more. CHANNELS 0
// writes the grid alone, still (no blend shape, no animation; FRAMES is not used): a large GRID
// makes a long read of the mesh itself (its arrays, triangulation, welding), which the program's
// tests stop during.
#include "support/fbx_shape_document.h"
#include "support/test_support.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv) {
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: fbx_shape_gen OUT GRID FRAMES [CHANNELS]\n");
        return 2;
    }
    const int grid = std::atoi(argv[2]), frames = std::atoi(argv[3]), channels = argc == 5 ? std::atoi(argv[4]) : 1;
    // The corners' indices are 32-bit: at most 46,340 x 46,340 points.
    if (grid < 2 || grid > 46340 || frames < 2 || channels < 0 || channels > 10000) {
        std::fprintf(stderr,
                     "fbx_shape_gen: a grid of 2 x 2 to 46340 x 46340 points, two frames and 0 to 10000 channels\n");
        return 2;
    }
    const std::vector<std::vector<fumo_test::Shape_Key>> keys(std::size_t(channels), {{0, 0}, {double(frames - 1), 100}});
    const std::vector<unsigned char> bytes = fumo_test::shape_document(keys, 0x04, grid);
    if (!fumo_test::write_native_file(argv[1], std::string(bytes.begin(), bytes.end()))) {
        std::fprintf(stderr, "fbx_shape_gen: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
