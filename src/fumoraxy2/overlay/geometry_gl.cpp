// The upload of the gizmo geometry into the two storage buffers the overlay programs read.
#include "fumoraxy2/overlay/overlay.h"

#include "gl/gl.h"

namespace overlay {

namespace {

// Uploads with GL_STATIC_DRAW when there is data or the size changed; the buffer is generated
// and bound either way.
void upload_storage(u32 *buffer, i64 *stored_size, const void *data, i64 size) {
    gl::api.GenBuffers(1, buffer);
    gl::api.BindBuffer(GL_SHADER_STORAGE_BUFFER, *buffer);
    if (data != nullptr || size != *stored_size) {
        gl::api.BufferData(GL_SHADER_STORAGE_BUFFER, (GLsizeiptr)size, data, GL_STATIC_DRAW);
        *stored_size = size;
    }
}

}  // namespace

Error upload_shape_buffers(Context *ctx, std::span<const Line_Vertex> lines) {
    // The light and force programs read the vertex list, the point list and one buffer of
    // their own from the vertex shader.
    GLint blocks = 0;
    gl::api.GetIntegerv(GL_MAX_VERTEX_SHADER_STORAGE_BLOCKS, &blocks);
    if (blocks < 3) return Error::Too_Few_Storage_Blocks;
    upload_storage(&ctx->line_buffer, &ctx->line_buffer_size, lines.empty() ? nullptr : lines.data(),
                   (i64)(lines.size() * sizeof(Line_Vertex)));
    upload_storage(&ctx->vertex_buffer, &ctx->vertex_buffer_size, ctx->vertices.empty() ? nullptr : ctx->vertices.data(),
                   (i64)(ctx->vertices.size() * sizeof(Vertex)));
    gl::api.BindBuffer(GL_SHADER_STORAGE_BUFFER, 0);
    gl::api.GenVertexArrays(1, &ctx->vertex_array);
    return Error::None;
}

void destroy_shape_buffers(Context *ctx) {
    if (ctx->vertex_array != 0) gl::api.DeleteVertexArrays(1, &ctx->vertex_array);
    if (ctx->vertex_buffer != 0) gl::api.DeleteBuffers(1, &ctx->vertex_buffer);
    if (ctx->line_buffer != 0) gl::api.DeleteBuffers(1, &ctx->line_buffer);
    ctx->vertex_array = ctx->vertex_buffer = ctx->line_buffer = 0;
    ctx->vertex_buffer_size = ctx->line_buffer_size = 0;
}

}  // namespace overlay
