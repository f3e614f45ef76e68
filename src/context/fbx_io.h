// The file side of the FBX component: the stream interface the importer and exporter read and
// write through, the registry of reader and writer formats (one each, "FBX"), and the importer
// and exporter with their status code and text.
#pragma once

#include "context/fbx_scene.h"

namespace context {

// Shaped like the stream of a file I/O layer: state, open/close/flush, read and write at the
// tracked position, reader and writer ids, seeks from the start (0), the current position (1)
// and the end (2).
class Fbx_Stream {
public:
    virtual ~Fbx_Stream() = default;
    virtual i32 state() = 0;  // 1 open, 0 closed
    virtual bool open(void *data) = 0;
    virtual bool close() = 0;
    virtual bool flush() = 0;
    virtual u64 write(const void *data, u64 size) = 0;
    virtual u64 read(void *data, u64 size) = 0;
    virtual i32 reader_id() const = 0;
    virtual i32 writer_id() const = 0;
    virtual void seek(i64 offset, i32 origin) = 0;
    virtual i64 position() const = 0;
    virtual void set_position(i64 position) = 0;
    virtual i32 error() const = 0;
    virtual void clear_error() = 0;
};

// The registered format whose file extension is `extension` (compared without case); -1 none.
i32 find_reader_format(std::string_view extension);
i32 find_writer_format(std::string_view extension);

struct Io_Status {
    i32 code = 0;  // 0 success; 4 the file is larger than the reader takes, 8 it passes a limit of Read_Limits,
                   // 9 Read_Limits::reserve refused its memory (the text ends with FBX_OVER_BUDGET),
                   // 10 Read_Limits::stop ended the read
    std::string text;
};

struct Importer {
    Io_Status status;
    Fbx_Stream *stream = nullptr;
    // `format` -1 takes the stream's reader id.
    bool initialize(Fbx_Stream *stream, void *stream_data, i32 format);
    // Reads the whole stream, parses it and builds the scene's object graph.
    bool import_scene(Scene *scene);
    Read_Limits limits{};
    std::vector<std::string> warnings;
};

struct Exporter {
    Io_Status status;
    Fbx_Stream *stream = nullptr;
    bool initialize(Fbx_Stream *stream, void *stream_data, i32 format);
    // Writes the finished file through the stream.
    bool export_bytes(const std::vector<u8> &file);
};

}  // namespace context
