# cmake -DINPUT=file -DOUTPUT=out.cpp -DSYMBOL=name -P embed_file.cmake
# Writes the file's bytes as a C++ array `kui_renderer::embedded::SYMBOL`.
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" hex_len)
math(EXPR size "${hex_len} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," body "${hex}")
string(REGEX REPLACE "((0x..,){32})" "\\1\n" body "${body}")
file(WRITE ${OUTPUT} "#include <cstddef>\nnamespace kui_renderer::embedded {\nextern const unsigned char ${SYMBOL}[${size}] = {\n${body}\n};\nextern const std::size_t ${SYMBOL}_size = ${size};\n}\n")
