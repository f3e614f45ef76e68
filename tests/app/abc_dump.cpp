// abc_dump FILE: prints what the archive reader finds in an Alembic (Ogawa) file, one line per
// object and per property, for the black-box tests:
//     archive frozen=1 objects=N
//     object /parent/child
//     property /parent/child/.geom/P array Float32x3 samples=3 elements=10,12,15
// Exits 1 with the reader's error on stderr when the file cannot be read.
#include "kam/abc/alembic.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace alembic;

std::string element_counts(const Array_Property_Data &a, Data_Type type) {
    std::string out;
    const u64 element_bytes = u64(pod_size(type.pod)) * (type.extent ? type.extent : 1);
    // With an empty sample list nothing is looked up, whatever num_samples says, and the text
    // stays empty.
    for (u64 i = 0; i < a.num_samples && !a.samples.empty(); ++i) {
        const Array_Sample &s = sample_at(a, i);
        // The first dimension is the count when the sample has dimensions; otherwise it comes from
        // the byte size, so 144 bytes of Float32 x 3 (12 bytes each) are 12 elements. The zero
        // test avoids a division by zero.
        const u64 n = s.dims.count ? s.dims[0] : (element_bytes ? s.data.size() / element_bytes : 0);
        if (!out.empty()) out += ",";
        out += std::to_string(n);
    }
    return out;
}

// Prints a compound's line before those of its members, whose paths start with its own; the
// recursion goes as deep as the compounds nest.
void dump_properties(const Compound_Property_Data &compound, const std::string &path) {
    for (const Property &p : compound.properties) {
        const std::string name = path + "/" + std::string(p.header.name);
        const Data_Type type = p.header.data_type;
        const std::string type_text = std::string(pod_name(type.pod)) + "x" + std::to_string(type.extent);
        if (const auto *c = std::get_if<Compound_Property_Data>(&p.data)) {
            std::printf("property %s compound\n", name.c_str());
            dump_properties(*c, name);
        } else if (const auto *s = std::get_if<Scalar_Property_Data>(&p.data)) {
            std::printf("property %s scalar %s samples=%llu\n", name.c_str(), type_text.c_str(),
                        (unsigned long long)s->num_samples);
        } else if (const auto *a = std::get_if<Array_Property_Data>(&p.data)) {
            std::printf("property %s array %s samples=%llu elements=%s\n", name.c_str(), type_text.c_str(),
                        (unsigned long long)a->num_samples, element_counts(*a, type).c_str());
        } else {
            std::printf("property %s unread\n", name.c_str());
        }
    }
}

// Returns the number of objects below the given one, itself not included: a root with child a,
// which has child b, gives 2. A header whose object is null is neither printed nor counted.
u64 dump_object(const Object *object, const std::string &path) {
    u64 count = 0;
    for (const Object_Header &child : object->children) {
        if (!child.object) continue;
        const std::string name = path + "/" + std::string(child.name);
        std::printf("object %s\n", name.c_str());
        dump_properties(child.object->properties, name);
        count += 1 + dump_object(child.object, name);
    }
    return count;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: abc_dump FILE\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<u8> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // A failed open sets the stream's fail bit, and the buffer iterators leave the stream state
    // alone, so the test still sees it after the read. An empty file passes and goes to the
    // reader.
    if (!in.good() && !in.eof()) {
        std::fprintf(stderr, "abc_dump: cannot read %s\n", argv[1]);
        return 1;
    }
    Archive archive;
    const Error error = load_ogawa_archive_from_data(&archive, bytes);
    int code = 0;
    if (error != Error::None) {
        const std::string_view why = error_name(error);
        std::fprintf(stderr, "abc_dump: %s: %.*s\n", argv[1], int(why.size()), why.data());
        code = 1;
    } else if (archive.root) {
        // Byte 5 is 0xFF once the writer has finished the file.
        const bool frozen = bytes.size() > 5 && bytes[5] == 0xFF;
        std::printf("archive frozen=%d\n", frozen ? 1 : 0);
        dump_properties(archive.root->properties, "");
        // The total is known only after the walk, so it gets its own line after the objects.
        const u64 objects = dump_object(archive.root, "");
        std::printf("objects=%llu\n", (unsigned long long)objects);
    }
    // Reached after a failed load as well as a good one, so the archive is released either way.
    archive_destroy(&archive);
    return code;
}
