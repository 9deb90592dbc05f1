// Helpers of the shape oscillator's tests: making and rendering an
// oscillator. Included by tests only.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "instruments/shape/shape_osc.h"

namespace shape_test {

constexpr int kNotePitch = 128;  // 1/128 semitone per unit

// ShapeOscillator is large (the comb's delay line): keep it off the stack.
inline std::unique_ptr<ShapeOscillator> make_osc(int shape, int note, int timbre, int color) {
  auto o = std::make_unique<ShapeOscillator>();
  shape_osc_init(o.get());
  shape_osc_set_shape(o.get(), shape);
  shape_osc_set_pitch(o.get(), note * kNotePitch);
  shape_osc_set_parameters(o.get(), timbre, color);
  return o;
}

inline std::vector<int16_t> render_blocks(ShapeOscillator* o, int n, int block = kShapeBlock) {
  std::vector<int16_t> out(n);
  for (int i = 0; i < n; i += block) shape_osc_render(o, out.data() + i, std::min(block, n - i));
  return out;
}

}  // namespace shape_test
