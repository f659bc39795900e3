// Plane transforms of drawable pixels: 3x3 matrices in image coordinates, the bounds a transform
// gives under each clip mode, and resampling by inverse mapping.
#ifndef HOSTSIM_CORE_TRANSFORM_H
#define HOSTSIM_CORE_TRANSFORM_H

#include <optional>

#include "hostsim/store.h"

namespace hostsim {

enum TransformDirection { kTransformForward = 0, kTransformBackward = 1 };
enum TransformClip {
  kClipAdjust = 0,
  kClipKeep = 1,
  kClipCropToResult = 2,
  kClipCropWithAspect = 3
};

// Maps (x, y, 1) to (x', y', w'); the point is (x'/w', y'/w'). m[row][column].
struct Matrix3 {
  double m[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

  static Matrix3 translation(double dx, double dy);
  static Matrix3 scaling(double sx, double sy);
  static Matrix3 rotation(double angle);  // radians, clockwise on screen (y grows down)
  // Maps the rectangle `from` (x, y, width, height) onto [x0, x1] x [y0, y1].
  static Matrix3 rect_to_rect(double x, double y, double width, double height, double x0, double y0,
                              double x1, double y1);

  Matrix3 operator*(const Matrix3 &right) const;  // right applies first
  double determinant() const;
  bool finite() const;
  // Nothing when the matrix is singular.
  std::optional<Matrix3> inverse() const;
};

// The homography taking the unit square's corners (0,0), (1,0), (0,1), (1,1) to the four points
// in that order; nothing when three of them are on one line.
std::optional<Matrix3> unit_square_to(const double x[4], const double y[4]);

// The matrix moved by less than a pixel so that the transformed `area` starts on whole pixels:
// for quarter turns and mirrors, pixel centres then land on pixel centres and the transform is
// an exact move of pixels.
Matrix3 snapped_to_pixels(const Matrix3 &matrix, const Rect &area);

// Where the transformed `area` (image coordinates) lands under a clip mode, aspect kept from
// `area`, or nothing with a refusal (part of it goes to infinity, no whole pixel is left, the
// result is too large or outside the 32-bit range).
std::optional<Rect> transformed_bounds(const Matrix3 &matrix, const Rect &area, int clip);

// How resampling reads a source: `area` is where its pixels lie in image coordinates; pixels
// the source does not cover take `outside` (bpp bytes). Alpha is the last byte when `alpha`;
// colour is then weighted by it.
struct SampleSource {
  const TileStore *pixels = nullptr;
  Rect area;
  bool alpha = false;
  const guint8 *outside = nullptr;
};

// The pixels of `out` (image coordinates) of the source mapped by `matrix`: each output pixel
// takes the source at its inverse image by an interpolation code, averaged over a grid of
// sub-samples when supersampling (more of them with a higher recursion level). Nothing when
// memory runs out or the matrix is singular.
std::optional<TileStore> resample(const SampleSource &source, const Matrix3 &matrix,
                                  const Rect &out, int interpolation, bool supersample,
                                  int recursion_level);

}  // namespace hostsim

#endif
