// The Windows side of a label picture: the immutable texture of its ink box
// and the texture's view, held by the picture's opaque handle.
#pragma once

#include <d3d11.h>

#include "nodra/internal/platform/pictures.h"
#include "nodra/internal/platform/windows/syscall.h"

namespace nodra::windows {

struct pictureTexture {
  ComPtr<ID3D11Texture2D> texture;
  ComPtr<ID3D11ShaderResourceView> view;
};

inline const pictureTexture& pictureTextureOf(const platform::labelPicture& p) {
  return *static_cast<const pictureTexture*>(p.texture.get());
}

}  // namespace nodra::windows
