// Writes N synthetic photographs of W x H pixels as JPEG (quality 92, with
// an EXIF block as a camera writes one) for the image-heavy book benchmark.
// Usage: photos DIR N [W H]. Built by bench/book/images with libjpeg.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

/* after stdio.h: jpeglib.h uses FILE and size_t without including them */
#include <jpeglib.h>

#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: photos DIR N [W H]\n");
    return 2;
  }
  std::string dir = argv[1];
  int n = atoi(argv[2]), w = argc > 4 ? atoi(argv[3]) : 4000, h = argc > 4 ? atoi(argv[4]) : 3000;
  std::vector<unsigned char> row(size_t(w) * 3);
  /* a minimal EXIF block: TIFF header, one IFD with the orientation */
  static const unsigned char exif[] = {'E', 'x', 'i', 'f', 0, 0,    'I', 'I', 42, 0, 8,
                                       0,   0,   0,   1,   0, 0x12, 1,   3,   0,  1, 0,
                                       0,   0,   1,   0,   0, 0,    0,   0,   0,  0};
  for (int k = 1; k <= n; k++) {
    char name[64];
    snprintf(name, sizeof name, "/photo%03d.jpg", k);
    FILE* f = fopen((dir + name).c_str(), "wb");
    if (!f) return 1;
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, f);
    c.image_width = JDIMENSION(w), c.image_height = JDIMENSION(h);
    c.input_components = 3, c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 92, TRUE);
    jpeg_start_compress(&c, TRUE);
    jpeg_write_marker(&c, JPEG_APP0 + 1, exif, sizeof exif);
    unsigned s = 2463534242u + unsigned(k);
    for (int y = 0; y < h; y++) {
      for (int x = 0; x < w; x++) {
        s ^= s << 13, s ^= s >> 17, s ^= s << 5; /* grain */
        double u = double(x) / w, v = double(y) / h;
        double sky = v < 0.45 ? 1.0 : 0.0;
        double hill = 0.5 + 0.5 * sin(u * 9.0 + k) * cos(v * 7.0 - k);
        int grain = int(s & 15) - 8;
        int r = int(sky * (90 + 120 * v) + (1 - sky) * (60 + 90 * hill)) + grain;
        int g = int(sky * (140 + 80 * v) + (1 - sky) * (90 + 110 * hill)) + grain;
        int b = int(sky * (220 - 40 * v) + (1 - sky) * (40 + 50 * hill)) + grain;
        row[size_t(x) * 3] = (unsigned char)(r < 0 ? 0 : r > 255 ? 255 : r);
        row[size_t(x) * 3 + 1] = (unsigned char)(g < 0 ? 0 : g > 255 ? 255 : g);
        row[size_t(x) * 3 + 2] = (unsigned char)(b < 0 ? 0 : b > 255 ? 255 : b);
      }
      JSAMPROW p = row.data();
      jpeg_write_scanlines(&c, &p, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    fclose(f);
  }
  return 0;
}
