/* A libheif without an AV1 encoder, as some builds of it are: preloaded into a host's process
 * (LD_PRELOAD), it answers for AV1 as such a libheif does and passes every other call on to the
 * real library. tests/module/test_file_heif.py runs a host with it to see what saving does
 * there. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <libheif/heif.h>

int heif_have_encoder_for_format(enum heif_compression_format format) {
  if (format == heif_compression_AV1) return 0;
  int (*real)(enum heif_compression_format) =
      (int (*)(enum heif_compression_format))dlsym(RTLD_NEXT, "heif_have_encoder_for_format");
  return real(format);
}

struct heif_error heif_context_get_encoder_for_format(struct heif_context *context,
                                                      enum heif_compression_format format,
                                                      struct heif_encoder **encoder) {
  if (format == heif_compression_AV1) {
    struct heif_error error = {heif_error_Unsupported_filetype, heif_suberror_Unsupported_codec,
                               "No encoder for compression format"};
    return error;
  }
  struct heif_error (*real)(struct heif_context *, enum heif_compression_format,
                            struct heif_encoder **) =
      (struct heif_error(*)(struct heif_context *, enum heif_compression_format,
                            struct heif_encoder **))dlsym(RTLD_NEXT,
                                                          "heif_context_get_encoder_for_format");
  return real(context, format, encoder);
}
