// The package's own PNG writer for 16-bit layers, which stb_image_write cannot produce. The
// image data is one zlib stream of stored deflate blocks: no compression, but no time spent
// on it either, and the samples go out in one pass.
#include "kam/image_codec.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace kam {

namespace {

constexpr usize MAX_STORED = 65535;  // bytes of one stored deflate block

// Writes chunks: length, type, data, and the CRC-32 of type and data. IDAT data may run over
// several chunks of at most max_chunk bytes each.
struct Png_Chunk_Writer {
    u32 crc = 0;
    u32 adler = 1;  // the zlib stream's Adler-32 of the filter and sample bytes
    Byte_Sink *sink = nullptr;
    u32 max_chunk = PNG_MAX_CHUNK;
    u64 idat_left = 0;   // IDAT bytes still to come, over every chunk
    u64 chunk_left = 0;  // bytes still to come in the open IDAT chunk
};

void put_be32(u8 *p, u32 v) {
    p[0] = u8(v >> 24);
    p[1] = u8(v >> 16);
    p[2] = u8(v >> 8);
    p[3] = u8(v);
}

bool chunk_begin(Png_Chunk_Writer *w, const char *type, u32 length) {
    u8 head[8];
    put_be32(head, length);
    std::memcpy(head + 4, type, 4);
    w->crc = u32(crc32(0, head + 4, 4));
    return sink_write(w->sink, head, 8);
}

bool chunk_data(Png_Chunk_Writer *w, const u8 *data, usize size) {
    w->crc = u32(crc32_z(w->crc, data, size));
    return sink_write(w->sink, data, size);
}

bool chunk_end(Png_Chunk_Writer *w) {
    u8 tail[4];
    put_be32(tail, w->crc);
    return sink_write(w->sink, tail, 4);
}

// Appends bytes of the zlib stream, closing and opening IDAT chunks on the way.
bool idat_write(Png_Chunk_Writer *w, const u8 *data, usize size) {
    while (size > 0) {
        if (w->chunk_left == 0) {
            u32 length = u32(std::min<u64>(w->idat_left, w->max_chunk));
            if (!chunk_begin(w, "IDAT", length)) return false;
            w->chunk_left = length;
        }
        usize n = usize(std::min<u64>(w->chunk_left, size));
        if (!chunk_data(w, data, n)) return false;
        data += n;
        size -= n;
        w->chunk_left -= n;
        w->idat_left -= n;
        if (w->chunk_left == 0 && !chunk_end(w)) return false;
    }
    return true;
}

}  // namespace

bool image_encode_png16(Byte_Sink *sink, const Image_Layer *layer, u32 max_chunk) {
    const Image_Format_Info &info = image_format_info(layer->format);
    if (info.component != Component_Type::UNORM16 || layer->width == 0 || layer->height == 0) return false;
    if (layer->width > 0x7FFFFFFFu || layer->height > 0x7FFFFFFFu || max_chunk == 0) return false;
    static constexpr u8 colour_types[] = {0, 0, 4, 2, 6};  // by channel count: grey, grey+alpha, RGB, RGBA
    const u32 n = info.channels;
    const u64 row_bytes = u64(layer->width) * n * 2;
    // Each row is a filter byte and the samples, in stored blocks of at most 65535 bytes.
    const u64 row_data = row_bytes + 1;
    const u64 blocks_per_row = (row_data + MAX_STORED - 1) / MAX_STORED;
    const u64 row_out = row_data + 5 * blocks_per_row;
    const u64 idat_length = 2 + row_out * layer->height + 4;

    Png_Chunk_Writer w;
    w.sink = sink;
    w.max_chunk = max_chunk;

    static constexpr u8 signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (!sink_write(sink, signature, 8)) return false;

    u8 ihdr[13];
    put_be32(ihdr, layer->width);
    put_be32(ihdr + 4, layer->height);
    ihdr[8] = 16;
    ihdr[9] = colour_types[n];
    ihdr[10] = ihdr[11] = ihdr[12] = 0;  // deflate, adaptive filtering, no interlace
    if (!chunk_begin(&w, "IHDR", 13) || !chunk_data(&w, ihdr, 13) || !chunk_end(&w)) return false;

    // One scratch row: the block headers and the samples swapped to big-endian. The layer's
    // own buffer is never changed, so a clone that borrows the caller's pixels leaves them be.
    std::vector<u8> samples, row;
    try {
        samples.resize(usize(row_data));
        row.resize(usize(row_out));
    } catch (const std::bad_alloc &) {
        return false;
    }
    w.idat_left = idat_length;
    static constexpr u8 zlib_header[2] = {0x78, 0x01};
    if (!idat_write(&w, zlib_header, 2)) return false;

    const u8 *source = layer->pixels.data();
    for (u32 y = 0; y < layer->height; y++) {
        // The filter byte (none), then every sample high byte first.
        samples[0] = 0;
        const u8 *in = source + u64(y) * row_bytes;
        for (u64 i = 0; i < row_bytes; i += 2) {
            samples[usize(1 + i)] = in[i + 1];
            samples[usize(2 + i)] = in[i];
        }
        w.adler = u32(adler32_z(w.adler, samples.data(), samples.size()));
        // Wrap the row in stored blocks; the last block of the last row ends the stream.
        usize out = 0;
        for (u64 offset = 0; offset < row_data; offset += MAX_STORED) {
            u16 len = u16(std::min<u64>(MAX_STORED, row_data - offset));
            bool final = y + 1 == layer->height && offset + len == row_data;
            row[out++] = final ? 1 : 0;
            row[out++] = u8(len);
            row[out++] = u8(len >> 8);
            row[out++] = u8(~len);
            row[out++] = u8(u16(~len) >> 8);
            std::memcpy(&row[out], &samples[usize(offset)], len);
            out += len;
        }
        if (!idat_write(&w, row.data(), out)) return false;
    }
    u8 adler[4];
    put_be32(adler, w.adler);
    if (!idat_write(&w, adler, 4)) return false;

    return chunk_begin(&w, "IEND", 0) && chunk_end(&w);
}

}  // namespace kam
