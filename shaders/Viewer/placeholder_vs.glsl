#version 440 core
// One triangle that covers the viewport, made from the vertex index alone.
out vec2 uv;

void main() {
    uv = 3.0 * vec2(gl_VertexID % 2, gl_VertexID / 2);
    gl_Position = vec4(uv * 2.0 - 1.0, 0.0, 1.0);
}
