/* The references the WebP benchmark sets the host's WebP save and load against: libwebp called
 * directly, as a program that only wants the pixels would, from one buffer of RGB or RGBA
 * bytes, with the settings file-webp-save gives the encoder. Loaded through ctypes. */
#include <stdio.h>
#include <stdlib.h>

#include <webp/decode.h>
#include <webp/encode.h>

#define EXPORT __attribute__((visibility("default")))

/* Writes 8-bit RGB (3 channels) or RGBA (4) rows from one buffer: lossy at `quality` or
 * lossless (every pixel kept, also under transparency), libwebp's `method`. 0 on success. */
EXPORT int morvbench_webp_write(const char *path, const unsigned char *pixels, int width,
                                int height, int channels, float quality, int lossless, int method) {
  WebPConfig config;
  WebPPicture picture;
  WebPMemoryWriter writer;
  if (!WebPConfigInit(&config) || !WebPPictureInit(&picture)) return -1;
  config.quality = quality;
  config.method = method;
  config.lossless = lossless;
  config.exact = lossless;
  picture.width = width;
  picture.height = height;
  picture.use_argb = lossless;
  int ok = channels == 4 ? WebPPictureImportRGBA(&picture, pixels, width * 4)
                         : WebPPictureImportRGB(&picture, pixels, width * 3);
  WebPMemoryWriterInit(&writer);
  picture.writer = WebPMemoryWrite;
  picture.custom_ptr = &writer;
  ok = ok && WebPEncode(&config, &picture);
  WebPPictureFree(&picture);
  FILE *file = ok ? fopen(path, "wb") : NULL;
  ok = file && fwrite(writer.mem, 1, writer.size, file) == writer.size;
  if (file && fclose(file) != 0) ok = 0;
  WebPMemoryWriterClear(&writer);
  return ok ? 0 : -1;
}

/* Reads a WebP file's still picture as RGB, or RGBA when it has alpha, into one buffer the
 * caller frees with morvbench_webp_free. NULL on failure. */
EXPORT unsigned char *morvbench_webp_read(const char *path, int *width, int *height,
                                          int *channels) {
  FILE *file = fopen(path, "rb");
  if (!file) return NULL;
  unsigned char *data = NULL;
  size_t size = 0;
  if (fseek(file, 0, SEEK_END) == 0) {
    long end = ftell(file);
    if (end > 0 && fseek(file, 0, SEEK_SET) == 0) {
      data = malloc((size_t)end);
      if (data && fread(data, 1, (size_t)end, file) == (size_t)end) size = (size_t)end;
    }
  }
  fclose(file);
  WebPBitstreamFeatures features;
  unsigned char *pixels = NULL;
  if (size && WebPGetFeatures(data, size, &features) == VP8_STATUS_OK) {
    *channels = features.has_alpha ? 4 : 3;
    pixels = features.has_alpha ? WebPDecodeRGBA(data, size, width, height)
                                : WebPDecodeRGB(data, size, width, height);
  }
  free(data);
  return pixels;
}

EXPORT void morvbench_webp_free(void *pointer) { WebPFree(pointer); }
