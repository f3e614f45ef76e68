// Whole project images read from and written to files of the file system.
#include "fumoraxy2/serialize/serialize.h"

#include "core/log.h"
#include "kio/kio.h"

namespace serialize {

Reader_Error read_graph_file(kio::Context *fs, std::string_view path, graph::Registry *registry, std::string *message,
                             graph::Context **result) {
    *result = nullptr;
    if (message) message->clear();
    std::vector<u8> bytes;
    if (!kio::read_entire_file(fs, path, &bytes)) return Reader_Error::Invalid_Path;
    Reader reader;
    if (Reader_Error e = reader_init_from_bytes(&reader, bytes); e != Reader_Error::None) {
        if (message) *message = std::move(reader.damage);
        return e;
    }
    return reader_to_graph_context(&reader, registry, {0, 0}, message, result);
}

bool write_graph_file(kio::Context *fs, std::string_view path, graph::Context *ctx) {
    std::vector<u8> image;
    if (!graph_context_to_bytes(ctx, false, &image)) return false;
    std::string failed;
    if (int error = 0; !kio::write_entire_file_replacing(fs, path, image, &error, &failed)) {
        core::log_error("serialization: %v", kio::write_failure_text(failed, error));
        return false;
    }
    return true;
}

}  // namespace serialize
