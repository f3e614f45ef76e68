#include "alembic_test.h"

namespace alembic_test {

kio::Context Alembic_Test::kio_ctx;

void Alembic_Test::SetUpTestSuite() {
    ASSERT_TRUE(kts::init(2));
    ASSERT_TRUE(kio::init(&kio_ctx, kts::context(), "fumoraxy", kio::Init_Flag::MEM));
}

void Alembic_Test::TearDownTestSuite() {
    kio::fini(&kio_ctx);
    kts::fini();
}

std::vector<u8> Alembic_Test::bytes_of_file(const std::string &name) const {
    const std::string s = fumo_test::read_native_file(tmp.path / name);
    return std::vector<u8>(s.begin(), s.end());
}

std::vector<Particles_Object_Info> one_system(const std::string &name, u8 properties) {
    Particles_Object_Info info;
    info.name = name;
    info.properties = properties;
    return {info};
}

std::map<std::string, u32> header_info_words(std::span<const u8> block) {
    std::map<std::string, u32> out;
    usize pos = 0;
    const auto u32_here = [&] {
        u32 v;
        std::memcpy(&v, block.data() + pos, 4);
        pos += 4;
        return v;
    };
    while (pos + 4 <= block.size()) {
        const u32 info = u32_here();
        if ((info & 3) != 0) pos += 8;  // sample count, time-sampling index
        const u32 name_length = u32_here();
        std::string name(reinterpret_cast<const char *>(block.data() + pos), name_length);
        pos += name_length;
        pos += u32_here();
        out[name] = info;
    }
    return out;
}

}  // namespace alembic_test
