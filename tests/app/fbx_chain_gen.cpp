// Writes an FBX file of a joint chain with one animation stack (support/fbx_chain_document.h):
//   fbx_chain_gen OUT BONES FRAMES [unskinned]
// A long chain over many frames is a long read: the program's tests stop it during one.
// Unskinned, the mesh hangs below the last joint and the read keeps only its frames.
//   fbx_chain_gen OUT tree LEVELS CHILDREN
// writes a tree of empty nodes instead, LEVELS deep and CHILDREN wide (LEVELS x CHILDREN small
// records): a file of many small records, deep or wide.
#include "support/fbx_chain_document.h"
#include "support/test_support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char **argv) {
    std::vector<unsigned char> bytes;
    if (argc == 5 && std::strcmp(argv[2], "tree") == 0) {
        const int levels = std::atoi(argv[3]), children = std::atoi(argv[4]);
        if (levels < 1 || children < 1 || children >= 1000000) {
            std::fprintf(stderr, "fbx_chain_gen: at least one level, one to 999999 children\n");
            return 2;
        }
        bytes = fumo_test::fbx_node_tree_document(levels, children);
    } else {
        if (argc != 4 && !(argc == 5 && std::strcmp(argv[4], "unskinned") == 0)) {
            std::fprintf(stderr, "usage: fbx_chain_gen OUT BONES FRAMES [unskinned]\n"
                                 "       fbx_chain_gen OUT tree LEVELS CHILDREN\n");
            return 2;
        }
        fumo_test::Fbx_Chain chain;
        chain.bones = std::atoi(argv[2]);
        chain.frames = std::atoi(argv[3]);
        chain.skinned = argc == 4;
        if (chain.bones < 1 || chain.frames < 2) {
            std::fprintf(stderr, "fbx_chain_gen: at least one bone and two frames\n");
            return 2;
        }
        bytes = fumo_test::fbx_chain_document(chain);
    }
    if (!fumo_test::write_native_file(argv[1], std::string(bytes.begin(), bytes.end()))) {
        std::fprintf(stderr, "fbx_chain_gen: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
