/* The references the TIFF benchmark sets the host's TIFF save and load against: libtiff called
 * directly, writing a picture from one buffer with the settings file-tiff-save uses (strips of
 * 64 rows, horizontal differencing for LZW and Deflate, unassociated alpha) and reading a
 * stripped file into one buffer. Loaded through ctypes. */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <tiffio.h>

#define EXPORT __attribute__((visibility("default")))

enum { kRowsPerStrip = 64 };

/* Writes `pixels` (width x height of `channels` 8-bit samples: 1 gray to 4 RGBA) as `path` with
 * libtiff's compression code `compression`; 1 on success. */
EXPORT int morvbench_tiff_write(const char *path, const unsigned char *pixels, int width,
                                int height, int channels, int compression) {
  TIFFSetErrorHandler(NULL);
  TIFFSetWarningHandler(NULL);
  TIFF *tif = TIFFOpen(path, "w");
  if (!tif) return 0;
  int colors = channels >= 3 ? 3 : 1;
  int ok = TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, (uint32_t)width) &&
           TIFFSetField(tif, TIFFTAG_IMAGELENGTH, (uint32_t)height) &&
           TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8) &&
           TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, channels) &&
           TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
           TIFFSetField(tif, TIFFTAG_PHOTOMETRIC,
                        colors == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK) &&
           TIFFSetField(tif, TIFFTAG_COMPRESSION, compression) &&
           TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, (uint32_t)kRowsPerStrip);
  if (ok && (compression == COMPRESSION_LZW || compression == COMPRESSION_ADOBE_DEFLATE))
    ok = TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
  if (ok && channels != colors) {
    uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
    ok = TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
  }
  size_t row = (size_t)width * (size_t)channels;
  /* The encoder may change the data it is given (differencing, byte order): a strip's copy. */
  unsigned char *strip = ok ? malloc(row * kRowsPerStrip) : NULL;
  for (int top = 0, number = 0; strip && top < height; top += kRowsPerStrip, ++number) {
    int rows = height - top < kRowsPerStrip ? height - top : kRowsPerStrip;
    memcpy(strip, pixels + (size_t)top * row, row * (size_t)rows);
    if (TIFFWriteEncodedStrip(tif, (uint32_t)number, strip, (tmsize_t)(row * (size_t)rows)) < 0)
      ok = 0;
  }
  free(strip);
  if (ok && !TIFFWriteDirectory(tif)) ok = 0;
  TIFFClose(tif);
  return ok && strip != NULL;
}

/* libtiff's read of a stripped file of 8-bit samples into one buffer, freed with
 * morvbench_tiff_free; NULL on failure. */
EXPORT unsigned char *morvbench_tiff_read(const char *path, int *width, int *height,
                                          int *channels) {
  TIFFSetErrorHandler(NULL);
  TIFFSetWarningHandler(NULL);
  TIFF *tif = TIFFOpen(path, "r");
  if (!tif) return NULL;
  uint32_t w = 0, h = 0;
  uint16_t spp = 1;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
  size_t size = (size_t)w * h * spp;
  unsigned char *pixels = malloc(size ? size : 1);
  size_t at = 0;
  for (uint32_t strip = 0; pixels && strip < TIFFNumberOfStrips(tif); ++strip) {
    tmsize_t got = TIFFReadEncodedStrip(tif, strip, pixels + at, (tmsize_t)(size - at));
    if (got < 0) {
      free(pixels);
      pixels = NULL;
      break;
    }
    at += (size_t)got;
  }
  TIFFClose(tif);
  *width = (int)w;
  *height = (int)h;
  *channels = spp;
  return pixels;
}

EXPORT void morvbench_tiff_free(void *pixels) { free(pixels); }
