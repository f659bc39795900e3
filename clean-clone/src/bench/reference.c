/* Plain C references for the compositing and blur benchmarks (bench/host.py loads this library
 * with ctypes): the same work written the direct way, in integers, with nothing around it. */
#include <stddef.h>
#include <stdlib.h>
#include <string.h>

/* (x / 255) rounded, for x up to 255 * 255. */
static unsigned div_255(unsigned x) {
  x += 0x80;
  return ((x >> 8) + x) >> 8;
}

/* Composites `count` RGBA layers of `pixels` pixels, layers[0] lowest, with "over" onto an
 * opaque RGBA canvas. */
void reference_over(unsigned char *canvas, const unsigned char *const *layers, int count,
                    size_t pixels) {
  for (int l = 0; l < count; ++l) {
    const unsigned char *top = layers[l];
    for (size_t p = 0; p < pixels; ++p) {
      const unsigned alpha = top[4 * p + 3], rest = 255 - alpha;
      unsigned char *out = canvas + 4 * p;
      out[0] = (unsigned char)div_255(top[4 * p] * alpha + out[0] * rest);
      out[1] = (unsigned char)div_255(top[4 * p + 1] * alpha + out[1] * rest);
      out[2] = (unsigned char)div_255(top[4 * p + 2] * alpha + out[2] * rest);
    }
  }
}

/* The value `size` values summed over `size`, rounded. */
static unsigned char mean(unsigned sum, unsigned size) {
  return (unsigned char)((sum + size / 2) / size);
}

/* Running sums along each row, one channel at a time; the edges repeat. */
static void box_rows(unsigned char *pixels, int width, int height, int channels, int radius,
                     unsigned char *line) {
  const unsigned size = 2u * (unsigned)radius + 1u;
  const size_t row = (size_t)width * channels;
  for (int y = 0; y < height; ++y) {
    unsigned char *out = pixels + (size_t)y * row;
    memcpy(line, out, row);
    for (int c = 0; c < channels; ++c) {
      const unsigned char *in = line + c;
      const unsigned first = in[0], last = in[(size_t)(width - 1) * channels];
      unsigned sum = first * (unsigned)(radius + 1);
      for (int k = 1; k <= radius; ++k) sum += k < width ? in[(size_t)k * channels] : last;
      for (int x = 0; x < width; ++x) {
        out[(size_t)x * channels + c] = mean(sum, size);
        const int entering = x + radius + 1, leaving = x - radius;
        sum += entering < width ? in[(size_t)entering * channels] : last;
        sum -= leaving >= 0 ? in[(size_t)leaving * channels] : first;
      }
    }
  }
}

/* Running sums down the columns, a whole row of sums at a time; the edges repeat. */
static void box_columns(unsigned char *pixels, int width, int height, int channels, int radius,
                        unsigned *sums, unsigned char *copy) {
  const unsigned size = 2u * (unsigned)radius + 1u;
  const size_t row = (size_t)width * channels;
  memcpy(copy, pixels, row * (size_t)height);
  const unsigned char *top = copy, *bottom = copy + (size_t)(height - 1) * row;
  for (size_t i = 0; i < row; ++i) sums[i] = top[i] * (unsigned)(radius + 1);
  for (int k = 1; k <= radius; ++k) {
    const unsigned char *in = k < height ? copy + (size_t)k * row : bottom;
    for (size_t i = 0; i < row; ++i) sums[i] += in[i];
  }
  for (int y = 0; y < height; ++y) {
    unsigned char *out = pixels + (size_t)y * row;
    const int entering = y + radius + 1, leaving = y - radius;
    const unsigned char *in = entering < height ? copy + (size_t)entering * row : bottom;
    const unsigned char *out_of = leaving >= 0 ? copy + (size_t)leaving * row : top;
    for (size_t i = 0; i < row; ++i) {
      out[i] = mean(sums[i], size);
      sums[i] += in[i] - out_of[i];
    }
  }
}

/* A box blur of `radius` along rows and then columns of 8-bit pixels, edges repeating. */
int reference_box_blur(unsigned char *pixels, int width, int height, int channels, int radius) {
  const size_t row = (size_t)width * channels;
  unsigned char *copy = malloc(row * (size_t)height);
  unsigned *sums = malloc(row * sizeof *sums);
  if (!copy || !sums) {
    free(copy);
    free(sums);
    return -1;
  }
  box_rows(pixels, width, height, channels, radius, copy);
  box_columns(pixels, width, height, channels, radius, sums, copy);
  free(copy);
  free(sums);
  return 0;
}
