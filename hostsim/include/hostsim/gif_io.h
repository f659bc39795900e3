// GIF files through giflib: decoding every frame of a file into a layer of a new indexed image,
// and encoding a drawable, or every layer of an image as the frames of an animation. Lives in
// libmorv; "file-gif-load" and "file-gif-save" use it.
//
// Frames as layers. Frame N of a file (from 1) becomes the layer "Frame N (D ms)", D its delay
// in milliseconds, at the frame's place in the image (its offsets), with the first frame at the
// bottom of the stack and the last on top; a frame whose disposal the file gives is named with
// it after the delay: "(do not dispose)", "(restore background)" or "(restore previous)". A
// save reads the delay and the disposal back from the names.
#ifndef HOSTSIM_GIF_IO_H
#define HOSTSIM_GIF_IO_H

#include <optional>
#include <string>

#include "hostsim/store.h"

namespace hostsim {

// What a frame's disposal says is done with it before the next frame is shown (the values of
// the graphic control extension).
enum class GifDisposal {
  unspecified = 0,
  do_not_dispose = 1,
  restore_background = 2,
  restore_previous = 3
};

struct GifSaveSettings {
  bool interlace = false;
  // Every layer of the image a frame (bottom first), else the drawable alone.
  bool animation = true;
  // The animation's repeats: -1 none (played once, no looping extension), 0 for ever, else as
  // many times.
  int loop_count = 0;
  // For the frames whose layer names give none.
  int default_delay_ms = 100;
  GifDisposal default_disposal = GifDisposal::unspecified;
  int colors = 256;  // the most colours the quantizer gives an RGB or gray picture, 2 to 256
  // Written as the file's comment; without one, the image's "comment" parasite is.
  std::optional<std::string> comment;
};

// The name of a loaded frame's layer: "Frame 3 (100 ms)", "Frame 4 (40 ms) (restore
// background)".
std::string gif_frame_name(int number, int delay_ms, GifDisposal disposal);
// What a layer name says of its frame: the delay of a "(D ms)" in it, the disposal of one of
// the disposal notes; false for what the name does not say.
bool gif_name_delay(const std::string &name, int &delay_ms);
bool gif_name_disposal(const std::string &name, GifDisposal &disposal);

// A new indexed image of the file: a layer for each frame (INDEXEDA where the frame has a
// transparent index, which becomes alpha 0, INDEXED elsewhere), the colormap of the global
// colour table, else of the first frame's local one; frames with other local tables have their
// indices mapped into it. The file's comments become the "comment" parasite, its ICC profile
// and XMP packet (application extensions) "icc-profile" and "xmp-data". -1 with a message
// naming the file and the library's reason on failure.
gint32 load_gif_image(const std::string &path, std::string &error);

// Writes the drawable, or with settings.animation every layer of its image, through the host's
// safe write: indexed pixels with the image's colormap, any other through the host's quantizer
// (see quantize.h) on the fly, the image untouched; pixels of alpha below half as one
// transparent index. The image's comment, ICC profile and XMP go into the file, its EXIF (which
// GIF has no place for) is left out with a message.
bool save_gif_file(Drawable &drawable, const std::string &path, const GifSaveSettings &settings,
                   std::string &error);

}  // namespace hostsim

#endif
