// plate_jpeg_gen FILE: writes the largest JPEG file the image reader takes, 16384 x 16384 RGB,
// progressive (its decoder reads every scan of the whole file before the first row comes out),
// in bands that change slowly so that it stays small (about 2 MB) and quick to write.
#include <cstdio>
#include <vector>

#include <jpeglib.h>

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: plate_jpeg_gen FILE\n");
        return 2;
    }
    FILE *file = std::fopen(argv[1], "wb");
    if (!file) {
        std::perror(argv[1]);
        return 1;
    }
    constexpr unsigned SIDE = 16384;
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors{};
    cinfo.err = jpeg_std_error(&errors);  // an error prints and exits
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, file);
    cinfo.image_width = SIDE;
    cinfo.image_height = SIDE;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<unsigned char> row(SIDE * 3);
    while (cinfo.next_scanline < SIDE) {
        for (size_t i = 0; i < row.size(); i++) row[i] = (unsigned char)((cinfo.next_scanline >> 6) + (i >> 8));
        JSAMPROW rows[1] = {row.data()};
        (void)jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return std::fclose(file) == 0 ? 0 : 1;
}
