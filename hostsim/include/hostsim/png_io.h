// PNG files and the image composite: decoding into a new image, encoding a drawable or an
// image's visible layers. Lives in libmorv; "file-png-load", "file-png-save" and the -o output
// of morv_main use it.
#ifndef HOSTSIM_PNG_IO_H
#define HOSTSIM_PNG_IO_H

#include <string>
#include <vector>

#include "hostsim/image_metadata.h"
#include "hostsim/pixel_budget.h"
#include "hostsim/store.h"

namespace hostsim {

// Packed 8-bit pixels, rows top first: 1 gray, 2 gray-alpha, 3 RGB or 4 RGBA channels. Its
// bytes come from the memory budget (OutOfMemory when it refuses them).
struct PixelBuffer {
  int width = 0, height = 0, channels = 0;
  PixelReservation reserved;  // the bytes of data, taken before they are allocated
  std::vector<guint8> data;

  PixelBuffer() = default;
  PixelBuffer(int w, int h, int c)
      : width(w),
        height(h),
        channels(c),
        reserved(std::size_t(w) * h * c),
        data(std::size_t(w) * h * c) {}
  guint8 *pixel(int x, int y) { return &data[(std::size_t(y) * width + x) * channels]; }
  const guint8 *pixel(int x, int y) const { return &data[(std::size_t(y) * width + x) * channels]; }
};

// Reads any PNG as 8-bit gray, gray-alpha, RGB or RGBA: 16-bit samples are scaled down,
// palettes expanded to RGB (RGBA with transparency), low bit depths widened, a tRNS colour
// becomes an alpha channel. False with a message naming the file when it cannot be read.
bool read_png_file(const std::string &path, PixelBuffer &out, std::string &error);

// Whether `path` can take a PNG file: symbolic links followed, it names a regular file or
// nothing yet. Gives the file to write and the mode the written file gets (the existing file's,
// else that of a plain create); false with a message for a directory, device or FIFO.
bool check_png_output(const std::string &path, std::string &resolved, unsigned &mode,
                      std::string &error);

// Writes 8-bit pixels of 1 to 4 channels into the file check_png_output finds (encoded as
// png_encoder.h says). The file changes only once the new one is complete: the data goes to a
// temporary file in the same directory that is renamed over it at the end.
bool write_png_file(const std::string &path, const PixelBuffer &pixels, std::string &error);

// A new image from a PNG file: gray or RGB by the file's colours, one layer "Background" of the
// image's size, active, with the file name set, turned upright by the EXIF orientation, and the
// file's metadata (image_metadata.h) from its iCCP, eXIf, XMP iTXt, comment and pHYs chunks.
// -1 with a message on failure; what the load tolerated (a profile libpng calls incorrect, a
// chunk that does not parse) is said once through the host's messages (messages.h).
gint32 load_png_image(const std::string &path, std::string &error);

// A drawable's pixels as PNG channels: RGB(A) and GRAY(A) as they are, INDEXED(A) through the
// image's colormap, channels and masks as gray.
bool drawable_pixels(Drawable &drawable, PixelBuffer &out, std::string &error);

// Writes a drawable's pixels, as drawable_pixels gives them, as a PNG file into the file
// check_png_output finds, the same way as write_png_file: read from its tiles a band of rows at a
// time as they are encoded, never copied whole. After IHDR come the chunks of `metadata`: the
// ICC profile as iCCP, the resolution as pHYs, the EXIF block as eXIf with the tags that follow
// the saved picture patched in place (its pixel dimensions, orientation 1, resolution), XMP as
// the iTXt "XML:com.adobe.xmp" and the comment as the tEXt "Comment" (an iTXt where it is not
// Latin-1), each byte for byte but for those tags. What a chunk cannot hold is left out with a
// message.
bool write_drawable_png(const std::string &path, Drawable &drawable, const ImageMetadata &metadata,
                        std::string &error);

// What the image shows. An image whose one layer covers it exactly, at full opacity and without
// an applied mask, gives that layer's pixels. Otherwise the visible layers are composited as a
// merge does (modes, opacity, applied masks; see composite.h) in the image's size: gray images
// give gray-alpha, others RGBA (indexed through the colormap), the alpha dropped when every
// pixel comes out opaque. False for an image without visible layers.
bool composite_image(Image &image, PixelBuffer &out, std::string &error);

}  // namespace hostsim

#endif
