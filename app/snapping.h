// Feature snapping of the Place joint and Align tools: the feature under the pointer
// (a triangle corner, a box corner or face centre, a rim circle or a surface point).
#pragma once

namespace palvex {

struct Snap {};
struct FeatureCacheEntry {};

}  // namespace palvex
