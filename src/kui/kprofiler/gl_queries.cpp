/*
 * Wraps GL timestamp queries: generate one, stamp it, poll until it is available, then read its
 * nanoseconds and delete it.
 */
#include "kui/kprofiler/kprofiler_internal.h"

#include "gl/gl.h"

namespace kprofiler {

void gl_gen_query(u32 *query) { gl::api.GenQueries(1, query); }
void gl_delete_query(u32 query) {
    if (gl::api.DeleteQueries) gl::api.DeleteQueries(1, &query);
}
void gl_query_timestamp(u32 query) { gl::api.QueryCounter(query, GL_TIMESTAMP); }
bool gl_query_available(u32 query) {
    GLint available = 0;
    gl::api.GetQueryObjectiv(query, GL_QUERY_RESULT_AVAILABLE, &available);
    return available != 0;
}
// Called before the result is available, this waits for the GPU.
i64 gl_query_result(u32 query) {
    GLint64 v = 0;
    gl::api.GetQueryObjecti64v(query, GL_QUERY_RESULT, &v);
    return v;
}

}  // namespace kprofiler
