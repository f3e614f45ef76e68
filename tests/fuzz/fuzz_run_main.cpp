// Runs a harness without libFuzzer, as a test: every input named (a file, or a folder of them)
// once as it is and then in a fixed number of mutated forms, drawn from numbers that a fixed
// start gives, so that every run on every machine tries the same inputs. A fault stops the run
// as it stops the fuzzer (the harness's check or a sanitizer), and the input that stopped it is
// left in the file fuzz_run_input of the working folder, to replay with the fuzzing build.
//   <harness>_run [--mutations N] [--start S] PATH...
#include "fuzz_support.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size);

namespace fuzz_run {
namespace {

using fuzz_support::Sequence;

template <class T>
void put(std::vector<uint8_t> *bytes, size_t at, T value) {
    if (at + sizeof value <= bytes->size()) std::memcpy(bytes->data() + at, &value, sizeof value);
}

// One to four changes of the kinds a fuzzer makes: a flipped bit, a byte, a number that sits
// at a limit (as a 32-bit word or a 64-bit float, at an aligned place, as the records hold
// them), a piece copied from elsewhere in the input, the input cut short.
void mutate(std::vector<uint8_t> *bytes, Sequence *s) {
    static constexpr uint32_t words[] = {0, 1, 2, 0x7F, 0x80, 0xFF, 0xFFFF, 0x10000, 0x7FFFFFFF, 0x80000000,
                                         0xFFFFFFFF};
    static constexpr double floats[] = {-1e9, -0.140625, 1e6, 1e12, 3.4e38, 1e-30, 2147483648.0, -0.0, 1e300, -1e300};
    const size_t changes = 1 + s->below(4);
    for (size_t c = 0; c < changes && !bytes->empty(); c++) {
        const size_t n = bytes->size();
        switch (s->below(6)) {
        case 0: (*bytes)[s->below(n)] ^= static_cast<uint8_t>(1u << s->below(8)); break;
        case 1: (*bytes)[s->below(n)] = static_cast<uint8_t>(s->next()); break;
        case 2: put(bytes, s->below(n / 4) * 4, words[s->below(std::size(words))]); break;
        case 3: put(bytes, s->below(n / 8) * 8, floats[s->below(std::size(floats))]); break;
        case 4: {
            const size_t from = s->below(n), to = s->below(n);
            const size_t length = std::min({s->below(64) + 1, n - from, n - to});
            std::memmove(bytes->data() + to, bytes->data() + from, length);
            break;
        }
        default: bytes->resize(s->below(n)); break;
        }
    }
}

std::vector<std::filesystem::path> inputs_of(const std::vector<std::string> &paths) {
    std::vector<std::filesystem::path> out;
    for (const std::string &p : paths) {
        if (std::filesystem::is_directory(p)) {
            std::vector<std::filesystem::path> inside;
            for (const auto &e : std::filesystem::directory_iterator(p))
                if (e.is_regular_file()) inside.push_back(e.path());
            std::sort(inside.begin(), inside.end());
            out.insert(out.end(), inside.begin(), inside.end());
        } else {
            out.emplace_back(p);
        }
    }
    return out;
}

void run(const std::vector<uint8_t> &bytes) {
    // The input about to run, for a replay when it stops the run.
    std::ofstream("fuzz_run_input", std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()),
                                                           static_cast<std::streamsize>(bytes.size()));
    (void)LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
}

int run_main(int argc, char **argv) {
    size_t mutations = 0;
    uint64_t start = 1;
    std::vector<std::string> paths;
    for (int i = 1; i < argc; i++) {
        const std::string_view a = argv[i];
        if (a == "--mutations" && i + 1 < argc) mutations = std::strtoull(argv[++i], nullptr, 10);
        else if (a == "--start" && i + 1 < argc) start = std::strtoull(argv[++i], nullptr, 10);
        else paths.emplace_back(a);
    }
    (void)LLVMFuzzerInitialize(&argc, &argv);
    const std::vector<std::filesystem::path> inputs = inputs_of(paths);
    if (inputs.empty()) {
        std::fprintf(stderr, "no inputs\n");
        return 2;
    }
    size_t runs = 0;
    for (size_t k = 0; k < inputs.size(); k++) {
        std::ifstream in(inputs[k], std::ios::binary);
        const std::vector<uint8_t> original{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (!in.good() && !in.eof()) {
            std::fprintf(stderr, "cannot read %s\n", inputs[k].c_str());
            return 2;
        }
        run(original);
        Sequence s{start * 0x100000001B3ull + k};
        for (size_t m = 0; m < mutations; m++) {
            std::vector<uint8_t> bytes = original;
            mutate(&bytes, &s);
            run(bytes);
        }
        runs += 1 + mutations;
    }
    std::printf("%zu inputs, %zu runs\n", inputs.size(), runs);
    return 0;
}

}  // namespace
}  // namespace fuzz_run

int main(int argc, char **argv) { return fuzz_run::run_main(argc, argv); }
