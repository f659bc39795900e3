/* The references the JPEG benchmark sets the host's JPEG save and load against: libjpeg-turbo
 * called directly, as a program that only wants the pixels would, with the settings the host
 * uses (its default accurate integer transform and upsampling). Loaded through ctypes. */
#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>

#include <jpeglib.h>

#define EXPORT __attribute__((visibility("default")))

struct jump {
  struct jpeg_error_mgr manager;
  jmp_buf buffer;
};

static void on_error(j_common_ptr codec) { longjmp(((struct jump *)codec->err)->buffer, 1); }

/* Writes 8-bit RGB (3 components) or gray (1) rows from one buffer at `quality`, chroma
 * subsampling 0 4:4:4, 1 4:2:2, 2 4:2:0, baseline or progressive, standard or optimised
 * tables. 0 on success. */
EXPORT int morvbench_jpeg_write(const char *path, const unsigned char *pixels, int width,
                                int height, int components, int quality, int subsampling,
                                int progressive, int optimize) {
  static const int factors[3][2] = {{1, 1}, {2, 1}, {2, 2}};
  FILE *file = fopen(path, "wb");
  if (!file) return -1;
  struct jpeg_compress_struct codec;
  struct jump jump;
  codec.err = jpeg_std_error(&jump.manager);
  jump.manager.error_exit = on_error;
  volatile int status = -1;
  if (!setjmp(jump.buffer)) {
    jpeg_create_compress(&codec);
    jpeg_stdio_dest(&codec, file);
    codec.image_width = (JDIMENSION)width;
    codec.image_height = (JDIMENSION)height;
    codec.input_components = components;
    codec.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&codec);
    jpeg_set_quality(&codec, quality, TRUE);
    if (components == 3) {
      codec.comp_info[0].h_samp_factor = factors[subsampling][0];
      codec.comp_info[0].v_samp_factor = factors[subsampling][1];
    }
    codec.optimize_coding = optimize ? TRUE : FALSE;
    if (progressive) jpeg_simple_progression(&codec);
    jpeg_start_compress(&codec, TRUE);
    const size_t stride = (size_t)width * (size_t)components;
    while (codec.next_scanline < codec.image_height) {
      JSAMPROW row = (JSAMPROW)(pixels + codec.next_scanline * stride);
      jpeg_write_scanlines(&codec, &row, 1);
    }
    jpeg_finish_compress(&codec);
    status = 0;
  }
  jpeg_destroy_compress(&codec);
  if (fclose(file) != 0) status = -1;
  return status;
}

/* Reads a JPEG file as RGB or gray rows into one buffer the caller frees with
 * morvbench_jpeg_free. NULL on failure. */
EXPORT unsigned char *morvbench_jpeg_read(const char *path, int *width, int *height,
                                          int *components) {
  FILE *file = fopen(path, "rb");
  if (!file) return NULL;
  struct jpeg_decompress_struct codec;
  struct jump jump;
  codec.err = jpeg_std_error(&jump.manager);
  jump.manager.error_exit = on_error;
  unsigned char *volatile pixels = NULL;
  volatile int ok = 0;
  if (!setjmp(jump.buffer)) {
    jpeg_create_decompress(&codec);
    jpeg_stdio_src(&codec, file);
    jpeg_read_header(&codec, TRUE);
    if (codec.jpeg_color_space != JCS_GRAYSCALE) codec.out_color_space = JCS_RGB;
    jpeg_start_decompress(&codec);
    const size_t stride = (size_t)codec.output_width * (size_t)codec.output_components;
    pixels = malloc(stride * codec.output_height);
    if (pixels) {
      while (codec.output_scanline < codec.output_height) {
        JSAMPROW rows[16];
        for (int i = 0; i < 16; ++i)
          rows[i] = pixels + (codec.output_scanline + (size_t)i) * stride;
        JDIMENSION left = codec.output_height - codec.output_scanline;
        jpeg_read_scanlines(&codec, rows, left < 16 ? left : 16);
      }
      jpeg_finish_decompress(&codec);
      *width = (int)codec.output_width;
      *height = (int)codec.output_height;
      *components = codec.output_components;
      ok = 1;
    }
  }
  jpeg_destroy_decompress(&codec);
  fclose(file);
  if (!ok) {
    free(pixels);
    return NULL;
  }
  return pixels;
}

EXPORT void morvbench_jpeg_free(void *pointer) { free(pointer); }
