// The renderer's shared textures: opening, acquiring for a draw, drawing as a
// snapped image quad, releasing at the end of the draw and sweeping.
#include "nodra/internal/platform/windows/shared.h"

#include <algorithm>
#include <cmath>

#include "nodra/internal/media/registry.h"
#include "nodra/internal/platform/windows/renderer.h"

namespace nodra::windows {

namespace {

// This code and the next mean that the device itself is gone, so sharedView does not report them
// against a single texture.
constexpr HRESULT kDeviceRemoved = HRESULT(0x887A0005);
constexpr HRESULT kDeviceReset = HRESULT(0x887A0007);

}  // namespace

// The texture is handed over only once its keyed mutex is there too, so a failed opening carries
// neither and hr tells which call's result stopped it.
sharedOpening openSharedHandle(ID3D11Device1* device, uintptr_t handle) {
  sharedOpening o;
  ComPtr<ID3D11Texture2D> texture;
  o.hr = device->OpenSharedResource1(reinterpret_cast<HANDLE>(handle), __uuidof(ID3D11Texture2D),
                                     texture.PutVoid());
  if (FAILED(o.hr)) return o;
  o.hr = texture->QueryInterface(__uuidof(IDXGIKeyedMutex), o.mutex.PutVoid());
  if (FAILED(o.hr)) {
    o.mutex.Reset();
    return o;
  }
  o.texture = std::move(texture);
  return o;
}

// Any step that fails returns without publishing, which leaves whatever was set before untouched.
void Renderer::publishAdapterLUID() {
  if (!device_) return;
  ComPtr<IDXGIDevice> dxgi;
  if (FAILED(device_->QueryInterface(__uuidof(IDXGIDevice), dxgi.PutVoid())) || !dxgi) return;
  ComPtr<IDXGIAdapter> adapter;
  if (FAILED(dxgi->GetAdapter(adapter.Put())) || !adapter) return;
  DXGI_ADAPTER_DESC desc{};
  if (FAILED(adapter->GetDesc(&desc))) return;
  media::SetRendererAdapterLUID(desc.AdapterLuid.LowPart, desc.AdapterLuid.HighPart);
}

// hr is passed back beside the error because sharedView has to compare the raw code.
support::Result<sharedTexture*> Renderer::openShared(const platform::TextLabel& L, HRESULT& hr) {
  sharedOpening o = opener_ ? opener_(device1_.Get(), L.TextureHandle)
                            : openSharedHandle(device1_.Get(), L.TextureHandle);
  hr = o.hr;
  // A replaceable opener may claim success and still leave a pointer empty; that becomes an
  // ordinary failure here, before either is used.
  if (SUCCEEDED(hr) && (!o.texture || !o.mutex)) hr = E_POINTER;
  if (FAILED(hr)) return support::Err(hresultError(hr));
  auto entry = std::make_unique<sharedTexture>();
  hr = device_->CreateShaderResourceView(o.texture.Get(), nullptr, entry->view.Put());
  if (FAILED(hr)) return support::Err(hresultError(hr));  // the mutex goes with o
  entry->id = L.TextureID;
  entry->handle = L.TextureHandle;
  entry->width = L.TextureWidth;
  entry->height = L.TextureHeight;
  entry->mutex = std::move(o.mutex);
  // The map owns the object through a unique_ptr, so this pointer stays valid when the map grows,
  // until the entry is erased.
  sharedTexture* p = entry.get();
  shared_[L.TextureID] = std::move(entry);
  // Each texture is acquired at most once a draw: room for all of them.
  acquired_.reserve(shared_.size());
  return p;
}

// Returns the texture only while its mutex is held for the current draw, otherwise null. The frame
// number doubles as the mark for "held": a second label showing the same texture must not acquire
// it again. New entries have frame 0, so draws must be numbered from above 0.
sharedTexture* Renderer::acquireShared(sharedTexture* t) {
  if (!t) return nullptr;
  if (t->frame == frameNumber_) return t;  // acquired earlier in this draw
  const HRESULT hr = t->mutex->AcquireSync(0, kSharedAcquireMillis);
  // WAIT_ABANDONED and WAIT_TIMEOUT are positive values that FAILED does not catch, so both are
  // tested by name. After an abandoned wait the key is given back and the texture is not drawn.
  if (hr == HRESULT(WAIT_ABANDONED)) {
    t->mutex->ReleaseSync(0);
    return nullptr;
  }
  if (FAILED(hr) || hr == HRESULT(WAIT_TIMEOUT)) return nullptr;
  t->frame = frameNumber_;
  t->lastUsed = clock_->NowMillis();
  acquired_.push_back(t);
  return t;
}

void Renderer::closeShared(std::unordered_map<uint64_t, std::unique_ptr<sharedTexture>>::iterator it) {
  sharedTexture* t = it->second.get();
  // Acquired in this draw: its mutex is given back before the texture goes,
  // and the draw's list no longer names it.
  if (auto a = std::find(acquired_.begin(), acquired_.end(), t); a != acquired_.end()) {
    if (t->mutex) t->mutex->ReleaseSync(0);
    acquired_.erase(a);
  }
  t->close();
  // Destroys *t and invalidates the iterator, so the caller must not use either again; sharedView
  // resets its own to end().
  shared_.erase(it);
}

sharedTexture* Renderer::sharedView(const platform::TextLabel& L) {
  // A zero handle or ID means the label has no shared texture, which is not reported as an error.
  if (L.TextureHandle == 0 || L.TextureID == 0) return nullptr;
  if (!device1_ || noDevice1_) {
    media::ReportSharedTextureError(L.TextureID, support::New("ID3D11Device1 is unavailable"));
    return nullptr;
  }
  auto it = shared_.find(L.TextureID);
  // The same ID with another handle or size, say 640x480 becoming 1280x720, is a new texture: the
  // old one is closed and the new one opened within this call.
  if (it != shared_.end() && (it->second->handle != L.TextureHandle ||
                              it->second->width != L.TextureWidth ||
                              it->second->height != L.TextureHeight)) {
    closeShared(it);
    it = shared_.end();
  }
  sharedTexture* t = nullptr;
  if (it != shared_.end()) {
    t = it->second.get();
  } else {
    HRESULT hr = S_OK;
    support::Result<sharedTexture*> opened = openShared(L, hr);
    if (!opened) {
      if (hr != kDeviceRemoved && hr != kDeviceReset) {
        media::ReportSharedTextureError(L.TextureID, opened.error());
      }
      return nullptr;
    }
    t = *opened;
  }
  // A mutex that cannot be had yields null without a report; the entry stays open and the next
  // draw tries again.
  return acquireShared(t);
}

support::Status Renderer::drawSharedTexture(labelTexture& t, int width, int height, float scale) {
  if (t.picture || t.view || t.texture) t.dropTexture();
  const platform::TextLabel& L = t.label;
  sharedTexture* tex = sharedView(L);
  // The fallback applies only if the previous texture has another ID, is not retired and is still
  // open. Its mutex may need a wait of its own, on top of the one for the new texture.
  if (!tex && t.lastSharedID != 0 && t.lastSharedID != L.TextureID &&
      !media::IsSharedTextureRetired(t.lastSharedID)) {
    // The label keeps its last frame while the new texture cannot be had.
    if (auto it = shared_.find(t.lastSharedID); it != shared_.end()) {
      tex = acquireShared(it->second.get());
    }
  }
  // Having nothing to show is not an error, so the rest of the draw goes on.
  if (!tex) return support::Ok();
  // After a fallback this stores the old ID again, so the next draw can fall back once more.
  t.lastSharedID = tex->id;
  const render::Scissor scissor = platform::labelScissor(width, height, scale, L.Clipped, L.Clip);
  if (!scissor.Ok) return support::Ok();
  const auto snap = [scale](float v) {
    return static_cast<int64_t>(std::floor(double(v) * double(scale) + 0.5));
  };
  // Edges are rounded to whole pixels, not sizes, so labels that share an edge meet without a gap.
  // With X 10.3, Width 20.3 and scale 1.5, left is floor(15.95) = 15 and right floor(46.4) = 46:
  // 31 pixels, written back as 31 / 1.5 units.
  const int64_t left = snap(L.X), top = snap(L.Y);
  const int64_t right = snap(L.X + L.Width), bottom = snap(L.Y + L.Height);
  DrawScratch& s = drawScratch_;
  s.frame.Bounds = {float(double(left) / scale), float(double(top) / scale),
                    float(double(right - left) / scale), float(double(bottom - top) / scale)};
  s.frame.TextShape = {L.Width, L.Height, L.ImageRadius, L.ImageFade};
  s.frame.TextMode = 0;
  RETURN_IF_ERROR(writeFrame(s.frame));
  setScissor(scissor);
  ID3D11ShaderResourceView* view = tex->view.Get();
  context_->PSSetShaderResources(1, 1, &view);
  context_->Draw(6, 0);
  ++sharedDraws_;
  return support::Ok();
}

void Renderer::sweepShared(bool all) {
  // Mutexes are released before any entry is closed, because closing drops the mutex, and the list
  // is cleared first because it points into the entries erased below.
  for (sharedTexture* t : acquired_) {
    if (t->mutex) t->mutex->ReleaseSync(0);
  }
  acquired_.clear();
  const int64_t now = clock_->NowMillis();
  for (auto it = shared_.begin(); it != shared_.end();) {
    sharedTexture& t = *it->second;
    // A texture last acquired in draw 100 survives draw 340 and goes at 341, when the difference
    // is 241. The time limit skips entries that were never acquired, whose lastUsed is still 0.
    if (all || media::IsSharedTextureRetired(t.id) || frameNumber_ - t.frame > kSharedIdleDraws ||
        (t.lastUsed != 0 && now - t.lastUsed > kSharedIdleMillis)) {
      t.close();
      it = shared_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace nodra::windows
