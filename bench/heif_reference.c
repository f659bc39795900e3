/* libheif called directly, the references of the HEIF rows (bench/heif_io.py): the primary
 * image of a file decoded into one RGB or RGBA buffer, and an 8-bit RGBA picture written as a
 * lossy or lossless AVIF file with the colour description the host writes. */
#include <stdlib.h>
#include <string.h>

#include <libheif/heif.h>

/* Both directions pass through a libheif image whose interleaved plane has its own stride, so rows
   are copied one at a time between that plane and a tightly packed buffer. Each function starts
   its handles at NULL and jumps to a single cleanup label on failure, where the handles obtained
   so far are released. The buffer the read returns belongs to the caller, who hands it back
   through morvbench_heif_free. */
#define EXPORT __attribute__((visibility("default")))

/* NULL means failure. The three outputs are written only after a successful decode, and they are
   already set if the allocation then fails, so the pointer is what tells the caller the result. */
EXPORT unsigned char *morvbench_heif_read(const char *path, int *width, int *height,
                                          int *channels) {
  struct heif_context *context = heif_context_alloc();
  struct heif_image_handle *handle = NULL;
  struct heif_image *image = NULL;
  unsigned char *pixels = NULL;
  if (heif_context_read_from_file(context, path, NULL).code != heif_error_Ok ||
      heif_context_get_primary_image_handle(context, &handle).code != heif_error_Ok)
    goto done;
  int alpha = heif_image_handle_has_alpha_channel(handle);
  if (heif_decode_image(handle, &image, heif_colorspace_RGB,
                        alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, NULL)
          .code != heif_error_Ok)
    goto done;
  int stride = 0;
  const uint8_t *plane = heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
  *width = heif_image_get_width(image, heif_channel_interleaved);
  *height = heif_image_get_height(image, heif_channel_interleaved);
  *channels = alpha ? 4 : 3;
  /* Bytes of a packed row, without the plane's padding: 5 RGB pixels take 15 bytes even where
     stride is larger. */
  size_t row = (size_t)*width * (size_t)*channels;
  pixels = malloc(row * (size_t)*height);
  if (pixels)
    for (int y = 0; y < *height; ++y)
      memcpy(pixels + row * (size_t)y, plane + (size_t)stride * (size_t)y, row);
done:
  if (image) heif_image_release(image);
  if (handle) heif_image_handle_release(handle);
  heif_context_free(context);
  return pixels;
}

EXPORT void morvbench_heif_free(unsigned char *pixels) { free(pixels); }

/* Returns 1 on success and 0 on failure. The pixels are packed RGBA, 4 bytes each, and quality has
   no effect when lossless is set. */
EXPORT int morvbench_heif_write(const char *path, const unsigned char *pixels, int width,
                                int height, int quality, int lossless) {
  struct heif_context *context = heif_context_alloc();
  struct heif_encoder *encoder = NULL;
  struct heif_image *image = NULL;
  struct heif_color_profile_nclx *nclx = heif_nclx_color_profile_alloc();
  int ok = 0;
  if (heif_context_get_encoder_for_format(context, heif_compression_AV1, &encoder).code !=
      heif_error_Ok)
    goto done;
  if (lossless) {
    heif_encoder_set_lossless(encoder, 1);
    /* Subsampled chroma would discard colour detail before the coder sees it, so lossless needs
       4:4:4. */
    heif_encoder_set_parameter_string(encoder, "chroma", "444");
  } else {
    heif_encoder_set_lossy_quality(encoder, quality);
  }
  if (heif_image_create(width, height, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, &image)
              .code != heif_error_Ok ||
      heif_image_add_plane(image, heif_channel_interleaved, width, height, 8).code != heif_error_Ok)
    goto done;
  int stride = 0;
  uint8_t *plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
  for (int y = 0; y < height; ++y)
    memcpy(plane + (size_t)stride * (size_t)y, pixels + (size_t)width * 4 * (size_t)y,
           (size_t)width * 4);
  nclx->color_primaries = heif_color_primaries_ITU_R_BT_709_5;
  nclx->transfer_characteristics = heif_transfer_characteristic_IEC_61966_2_1;
  /* The GBR identity matrix avoids the rounding of a conversion to YCbCr, which lossless could not
     undo. */
  nclx->matrix_coefficients =
      lossless ? heif_matrix_coefficients_RGB_GBR : heif_matrix_coefficients_ITU_R_BT_601_6;
  nclx->full_range_flag = 1;
  heif_image_set_nclx_color_profile(image, nclx);
  if (heif_context_encode_image(context, image, encoder, NULL, NULL).code != heif_error_Ok)
    goto done;
  /* Encoding only adds the image to the context; the file is written here, so ok stays 0 on every
     earlier exit. */
  ok = heif_context_write_to_file(context, path).code == heif_error_Ok;
done:
  heif_nclx_color_profile_free(nclx);
  if (image) heif_image_release(image);
  if (encoder) heif_encoder_release(encoder);
  heif_context_free(context);
  return ok;
}
