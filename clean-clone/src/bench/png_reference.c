/* The references the PNG benchmark sets the host's PNG save and load against, and the tools
 * bench/png_choice.py measures the save settings with: zlib over raw bytes, libpng writing
 * with given settings, libpng's plain read, and a photo-like picture. Loaded through ctypes. */
#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <png.h>
#include <zlib.h>

#define EXPORT __attribute__((visibility("default")))

/* The size of the zlib stream of `size` bytes at `level`, compressed as a writer to a file
 * would: through one output buffer reused. 0 on failure. */
EXPORT size_t morvbench_zlib_size(const unsigned char *data, size_t size, int level) {
  static unsigned char out[1 << 18];
  z_stream stream;
  memset(&stream, 0, sizeof stream);
  if (deflateInit(&stream, level) != Z_OK) return 0;
  size_t total = 0;
  int status = Z_OK;
  while (status == Z_OK) {
    /* avail_in is 32 bits: feed the bytes in pieces. */
    if (stream.avail_in == 0 && size > 0) {
      uInt piece = size > (1u << 30) ? (1u << 30) : (uInt)size;
      stream.next_in = (Bytef *)data;
      stream.avail_in = piece;
      data += piece;
      size -= piece;
    }
    stream.next_out = out;
    stream.avail_out = sizeof out;
    status = deflate(&stream, size == 0 ? Z_FINISH : Z_NO_FLUSH);
    total += sizeof out - stream.avail_out;
  }
  deflateEnd(&stream);
  return status == Z_STREAM_END ? total : 0;
}

struct jump {
  jmp_buf buffer;
};

static void on_error(png_structp png, png_const_charp message) {
  (void)message;
  longjmp(((struct jump *)png_get_error_ptr(png))->buffer, 1);
}

static void on_warning(png_structp png, png_const_charp message) {
  (void)png;
  (void)message;
}

/* Writes 8-bit pixels of 1 to 4 channels; a negative level, strategy or filter set keeps
 * libpng's default for it. `filters` is a set of PNG_FILTER_* bits. 0 on success. */
EXPORT int morvbench_png_write(const char *path, const unsigned char *pixels, int width, int height,
                               int channels, int level, int strategy, int filters) {
  static const int color_types[] = {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA,
                                    PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGB_ALPHA};
  if (channels < 1 || channels > 4) return -1;
  FILE *file = fopen(path, "wb");
  if (!file) return -1;
  struct jump jump;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &jump, on_error, on_warning);
  png_infop info = png ? png_create_info_struct(png) : NULL;
  png_bytepp rows = malloc(sizeof(png_bytep) * (size_t)height);
  volatile int status = -1;
  if (png && info && rows && !setjmp(jump.buffer)) {
    png_init_io(png, file);
    if (level >= 0) png_set_compression_level(png, level);
    if (strategy >= 0) png_set_compression_strategy(png, strategy);
    if (filters >= 0) png_set_filter(png, PNG_FILTER_TYPE_BASE, filters);
    png_set_IHDR(png, info, (png_uint_32)width, (png_uint_32)height, 8, color_types[channels - 1],
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y)
      rows[y] = (png_bytep)pixels + (size_t)y * (size_t)width * (size_t)channels;
    png_write_image(png, rows);
    png_write_end(png, NULL);
    status = 0;
  }
  if (png) png_destroy_write_struct(&png, info ? &info : NULL);
  free(rows);
  if (fclose(file) != 0) status = -1;
  return status;
}

/* Reads a PNG file as 8-bit samples the way a program that only wants the pixels would:
 * libpng's expansions, rows straight into one buffer the caller frees with morvbench_free.
 * NULL on failure. */
EXPORT unsigned char *morvbench_png_read(const char *path, int *width, int *height, int *channels) {
  FILE *file = fopen(path, "rb");
  if (!file) return NULL;
  struct jump jump;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &jump, on_error, on_warning);
  png_infop info = png ? png_create_info_struct(png) : NULL;
  unsigned char *volatile pixels = NULL;
  png_bytepp volatile rows = NULL;
  volatile int ok = 0;
  if (png && info && !setjmp(jump.buffer)) {
    png_init_io(png, file);
    png_read_info(png, info);
    png_set_expand(png);
    png_set_scale_16(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    size_t stride = png_get_rowbytes(png, info);
    pixels = malloc(stride * h);
    rows = malloc(sizeof(png_bytep) * h);
    if (pixels && rows) {
      for (png_uint_32 y = 0; y < h; ++y) rows[y] = pixels + y * stride;
      png_read_image(png, rows);
      png_read_end(png, NULL);
      *width = (int)w;
      *height = (int)h;
      *channels = png_get_channels(png, info);
      ok = 1;
    }
  }
  if (png) png_destroy_read_struct(&png, info ? &info : NULL, NULL);
  fclose(file);
  free(rows);
  if (!ok) {
    free(pixels);
    return NULL;
  }
  return pixels;
}

EXPORT void morvbench_free(void *pointer) { free(pointer); }

static unsigned hash(unsigned x, unsigned y, unsigned seed) {
  unsigned h = x * 0x8da6b343u ^ y * 0xd8163841u ^ seed * 0xcb1ab31fu;
  h ^= h >> 15;
  h *= 0x2c1b3c6du;
  h ^= h >> 12;
  h *= 0x297a2d39u;
  return h ^ (h >> 15);
}

/* Smooth random field in [0, 1): random values on a grid of `cell` pixels, blended with a
 * smoothstep. */
static float value_noise(int x, int y, int cell, unsigned seed) {
  int gx = x / cell, gy = y / cell;
  float fx = (float)(x % cell) / (float)cell, fy = (float)(y % cell) / (float)cell;
  fx = fx * fx * (3 - 2 * fx);
  fy = fy * fy * (3 - 2 * fy);
  float v00 = (float)(hash((unsigned)gx, (unsigned)gy, seed) >> 8) / 16777216.0f;
  float v10 = (float)(hash((unsigned)gx + 1, (unsigned)gy, seed) >> 8) / 16777216.0f;
  float v01 = (float)(hash((unsigned)gx, (unsigned)gy + 1, seed) >> 8) / 16777216.0f;
  float v11 = (float)(hash((unsigned)gx + 1, (unsigned)gy + 1, seed) >> 8) / 16777216.0f;
  float top = v00 + (v10 - v00) * fx, bottom = v01 + (v11 - v01) * fx;
  return top + (bottom - top) * fy;
}

static unsigned char clamp_byte(float v) {
  return v < 0 ? 0 : v > 255 ? 255 : (unsigned char)(v + 0.5f);
}

/* A photo-like opaque RGBA picture: a sky-to-ground gradient with clouds of several scales,
 * hard-edged discs standing for objects, and sensor noise of a few levels in every sample. */
EXPORT void morvbench_photo(unsigned char *rgba, int width, int height, unsigned seed) {
  enum { kDiscs = 24 };
  float disc_x[kDiscs], disc_y[kDiscs], disc_r[kDiscs], disc_colour[kDiscs][3];
  float scale = (float)(width < height ? width : height);
  for (int i = 0; i < kDiscs; ++i) {
    disc_x[i] = (float)(hash((unsigned)i, 1, seed) % (unsigned)width);
    disc_y[i] = (float)(hash((unsigned)i, 2, seed) % (unsigned)height);
    disc_r[i] = scale * (0.02f + (float)(hash((unsigned)i, 3, seed) % 1000) / 12000.0f);
    for (int c = 0; c < 3; ++c)
      disc_colour[i][c] = (float)(hash((unsigned)i, 4 + (unsigned)c, seed) % 200) + 30;
  }
  int big = width / 4 > 8 ? width / 4 : 8, middle = big / 4 > 4 ? big / 4 : 4;
  int small = middle / 8 > 2 ? middle / 8 : 2;
  for (int y = 0; y < height; ++y) {
    float t = (float)y / (float)height;
    for (int x = 0; x < width; ++x) {
      float cloud = 0.55f * value_noise(x, y, big, seed) +
                    0.3f * value_noise(x, y, middle, seed + 1) +
                    0.15f * value_noise(x, y, small, seed + 2);
      float colour[3] = {70 + 150 * t * cloud + 60 * cloud, 110 + 90 * cloud + 20 * t,
                         200 - 120 * t + 40 * cloud};
      for (int i = 0; i < kDiscs; ++i) {
        float dx = (float)x - disc_x[i], dy = (float)y - disc_y[i];
        if (dx * dx + dy * dy < disc_r[i] * disc_r[i]) {
          float shade = 0.75f + 0.5f * value_noise(x, y, small, seed + 3 + (unsigned)i);
          for (int c = 0; c < 3; ++c) colour[c] = disc_colour[i][c] * shade;
        }
      }
      unsigned char *p = rgba + ((size_t)y * (size_t)width + (size_t)x) * 4;
      unsigned noise = hash((unsigned)x, (unsigned)y, seed + 99);
      for (int c = 0; c < 3; ++c)
        p[c] = clamp_byte(colour[c] + (float)((noise >> (8 * c)) % 7) - 3);
      p[3] = 255;
    }
  }
}
