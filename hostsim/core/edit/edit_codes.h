// The codes of the edit procedures' arguments: the gradients of morv-edit-blend and the lines
// of the strokes (host_codes.txt lists them for scripts).
#ifndef HOSTSIM_CORE_EDIT_EDIT_CODES_H
#define HOSTSIM_CORE_EDIT_EDIT_CODES_H

namespace hostsim {

enum BlendMode { kBlendFgBgRgb = 0, kBlendFgTransparent, kBlendCustom };
enum GradientShape {
  kGradientLinear = 0,
  kGradientBilinear,
  kGradientRadial,
  kGradientSquare,
  kGradientConicalSymmetric,
  kGradientConicalAsymmetric
};
enum RepeatMode { kRepeatNone = 0, kRepeatSawtooth, kRepeatTriangular };
enum JoinStyle { kJoinMiter = 0, kJoinRound, kJoinBevel };
enum CapStyle { kCapButt = 0, kCapRound, kCapSquare };

}  // namespace hostsim

#endif
