// Box: the value handle of one declared element, valid until the next Begin
// of its frame. It owns nothing; copying it is free.
//
// Threading: user-interface thread only, like its frame.
#pragma once

#include <cstdint>

namespace nodra::base {

class Frame;
struct Node;

class Box {
 public:
  Box() = default;
  Box(Frame* f, int32_t i, uint32_t gen) : f_(f), i_(i), gen_(gen) {}

  Frame* GetF() const { return f_; }
  int32_t GetI() const { return i_; }
  uint32_t GetGen() const { return gen_; }

  // The handle names a node of its frame's current pass.
  bool Valid() const;
  // Stops the program when the handle is not valid.
  void Check() const;

 private:
  Frame* f_ = nullptr;
  int32_t i_ = 0;
  uint32_t gen_ = 0;
};

// The text of a failed handle check.
inline constexpr const char* kStaleBox =
    "ui: a Box is used after its paint; a Box is valid until the next Begin: keep a gfx.ID or "
    "the *ui.Page's name across paints";

}  // namespace nodra::base
