/* The references the GIF benchmark sets the host's GIF save and load against: giflib writing
 * and reading one indexed picture the way a program that only wants the pixels would, and a
 * photo-like indexed picture. Loaded through ctypes. */
#include <stdlib.h>
#include <string.h>

#include <gif_lib.h>

#define EXPORT __attribute__((visibility("default")))

/* Writes `width` x `height` indices with a colour table of `colors` (a power of two, 2 to 256)
 * red, green, blue triplets: one screen, one frame, all its pixels in one call. 0 on success. */
EXPORT int morvbench_gif_write(const char *path, const unsigned char *indices, int width,
                               int height, const unsigned char *palette, int colors) {
  int error = 0;
  GifFileType *gif = EGifOpenFileName(path, false, &error);
  if (!gif) return -1;
  ColorMapObject *map = GifMakeMapObject(colors, (const GifColorType *)palette);
  int ok = map && EGifPutScreenDesc(gif, width, height, 8, 0, map) != GIF_ERROR &&
           EGifPutImageDesc(gif, 0, 0, width, height, false, NULL) != GIF_ERROR &&
           EGifPutLine(gif, (GifPixelType *)indices, width * height) != GIF_ERROR;
  GifFreeMapObject(map);
  if (EGifCloseFile(gif, &error) == GIF_ERROR) ok = 0;
  return ok ? 0 : -1;
}

/* Reads the first frame of a GIF file into one buffer the caller frees with
 * morvbench_gif_free: its rows straight from the library (a plain frame in one call, an
 * interlaced one row by row to its place). NULL on failure. */
EXPORT unsigned char *morvbench_gif_read(const char *path, int *width, int *height) {
  int error = 0;
  GifFileType *gif = DGifOpenFileName(path, &error);
  if (!gif) return NULL;
  unsigned char *pixels = NULL;
  GifRecordType record;
  while (!pixels && DGifGetRecordType(gif, &record) != GIF_ERROR &&
         record != TERMINATE_RECORD_TYPE) {
    if (record == EXTENSION_RECORD_TYPE) {
      int code;
      GifByteType *block;
      if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) break;
      while (block)
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) goto done;
    } else if (record == IMAGE_DESC_RECORD_TYPE) {
      if (DGifGetImageDesc(gif) == GIF_ERROR) break;
      int w = gif->Image.Width, h = gif->Image.Height;
      unsigned char *buffer = malloc((size_t)w * (size_t)h);
      if (!buffer) break;
      int ok = 1;
      if (!gif->Image.Interlace) {
        ok = DGifGetLine(gif, buffer, w * h) != GIF_ERROR;
      } else {
        static const int starts[4] = {0, 4, 2, 1}, steps[4] = {8, 8, 4, 2};
        for (int pass = 0; ok && pass < 4; ++pass)
          for (int y = starts[pass]; ok && y < h; y += steps[pass])
            ok = DGifGetLine(gif, buffer + (size_t)y * (size_t)w, w) != GIF_ERROR;
      }
      if (!ok) {
        free(buffer);
        break;
      }
      *width = w;
      *height = h;
      pixels = buffer;
    }
  }
done:
  DGifCloseFile(gif, &error);
  return pixels;
}

EXPORT void morvbench_gif_free(void *pointer) { free(pointer); }

static unsigned hash(unsigned x, unsigned y, unsigned seed) {
  unsigned h = x * 0x8da6b343u ^ y * 0xd8163841u ^ seed * 0xcb1ab31fu;
  h ^= h >> 15;
  h *= 0x2c1b3c6du;
  h ^= h >> 12;
  h *= 0x297a2d39u;
  return h ^ (h >> 15);
}

/* Photo-like indices of a 256-colour picture: smooth bands across the picture with edges and a
 * little noise, as a quantized photograph has. */
EXPORT void morvbench_gif_picture(unsigned char *indices, int width, int height, unsigned seed) {
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      unsigned noise = hash((unsigned)x, (unsigned)y, seed);
      unsigned band = (unsigned)(x / 11 + y / 17) + ((x / 97 + y / 53) % 2 ? 64u : 0u);
      indices[(size_t)y * (size_t)width + (size_t)x] =
          (unsigned char)((band + (noise % 16 == 0 ? noise >> 8 : 0)) & 0xff);
    }
}
