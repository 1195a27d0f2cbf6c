// Shared textures under Wine: Wine gives shared textures no NT handle, so the
// opener is replaced by one that makes a plain texture on the renderer's
// device with a keyed mutex of the test's own; the drawing is real.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "nodra/internal/media/registry.h"
#include "nodra/internal/platform/renderer_testutil.h"
#include "nodra/internal/platform/windows/d3dtest.h"
#include "nodra/internal/platform/windows/renderer.h"
#include "nodra/internal/platform/windows/shared_testutil.h"
#include "support/clock.h"

namespace nodra::windows {
namespace {

platform::TextLabel sharedLabel(uint64_t id, uintptr_t handle, float x, int64_t size = 32) {
  platform::TextLabel L;
  L.TextureID = id;
  L.TextureHandle = handle;
  L.TextureWidth = size;
  L.TextureHeight = size;
  L.X = x;
  L.Y = 10;
  L.Width = 32;
  L.Height = 32;
  return L;
}

platform::Frame labelFrame(std::vector<platform::TextLabel> labels) {
  platform::Frame f = platform::FrameOf({}, {0, 0, false, false});
  f.TextLabels = std::make_shared<const std::vector<platform::TextLabel>>(std::move(labels));
  return f;
}

TEST(SharedTexturesTest, OpenAcquireDrawAndSweep) {
  media::ResetRegistryForTest();
  TestWindow w;
  support::ManualClock clock(1'000'000);
  // Outlives the renderer, which releases its references on close.
  std::vector<std::unique_ptr<scriptedMutex>> mutexes;
  Renderer r;
  r.SetClock(&clock);
  ASSERT_TRUE(r.initialize(w.get(), kTargetClear.Red, kTargetClear.Green, kTargetClear.Blue, 1));
  ASSERT_TRUE(r.presentWithSync(kTargetWidth, kTargetHeight, 1, 1));  // makes the target

  // The adapter identifier reached the registry.
  {
    ComPtr<IDXGIDevice> dxgi;
    ASSERT_TRUE(SUCCEEDED(r.device()->QueryInterface(__uuidof(IDXGIDevice), dxgi.PutVoid())));
    ComPtr<IDXGIAdapter> adapter;
    ASSERT_TRUE(SUCCEEDED(dxgi->GetAdapter(adapter.Put())));
    DXGI_ADAPTER_DESC desc{};
    ASSERT_TRUE(SUCCEEDED(adapter->GetDesc(&desc)));
    const media::AdapterLUID luid = media::RendererAdapterLUID();
    EXPECT_TRUE(luid.known);
    EXPECT_EQ(luid.low, desc.AdapterLuid.LowPart);
    EXPECT_EQ(luid.high, desc.AdapterLuid.HighPart);
  }

  HRESULT openAnswer = S_OK;
  int opens = 0;
  r.SetSharedOpenerForTest([&](ID3D11Device1*, uintptr_t) {
    ++opens;
    sharedOpening o;
    o.hr = openAnswer;
    if (FAILED(openAnswer)) return o;
    D3D11_TEXTURE2D_DESC d = labelTextureDesc(32, 32, {});
    std::vector<uint32_t> px(32 * 32, 0xFF20C040u);  // opaque BGRA
    D3D11_SUBRESOURCE_DATA data{px.data(), 32 * 4, 0};
    o.hr = r.device()->CreateTexture2D(&d, &data, o.texture.Put());
    auto m = std::make_unique<scriptedMutex>();
    o.mutex = ComPtr<IDXGIKeyedMutex>::Adopt(m.get());
    mutexes.push_back(std::move(m));
    return o;
  });
  auto draw = [&](const platform::Frame* f) {
    if (f) {
      ASSERT_TRUE(r.apply(*f));
    }
    auto s = r.draw(kTargetWidth, kTargetHeight, 1);
    ASSERT_TRUE(s) << s.error().Message();
  };
  auto balanced = [&] {
    for (const auto& m : mutexes) {
      EXPECT_EQ(m->misuse, 0);
      if (m->answer == S_OK) {
        EXPECT_EQ(m->acquires, m->releases);
      }
    }
  };

  // Two labels of one identifier: one opening, one acquisition, two draws,
  // and the texture shows.
  const platform::Frame two = labelFrame({sharedLabel(7, 0x100, 10), sharedLabel(7, 0x100, 60)});
  draw(&two);
  ASSERT_EQ(opens, 1);
  EXPECT_EQ(mutexes[0]->acquires, 1);
  EXPECT_EQ(mutexes[0]->releases, 1);
  EXPECT_EQ(r.sharedDraws(), 2u);
  {
    ComPtr<ID3D11Texture2D> back;
    ASSERT_TRUE(SUCCEEDED(r.swapChain()->GetBuffer(0, __uuidof(ID3D11Texture2D), back.PutVoid())));
    D3D11_TEXTURE2D_DESC d{};
    back->GetDesc(&d);
    const std::vector<uint8_t> px = texturePixels(r.device(), r.context(), back.Get());
    ASSERT_FALSE(px.empty());
    for (int x : {26, 76}) {
      const uint8_t* p = &px[(size_t(26) * d.Width + x) * 4];
      EXPECT_NEAR(p[0], 0x40, 2) << x;
      EXPECT_NEAR(p[1], 0xC0, 2) << x;
      EXPECT_NEAR(p[2], 0x20, 2) << x;
    }
  }

  // The fault: in one draw, a second label of the identifier with another
  // size closes the entry the first acquired; its mutex is given back first.
  const platform::Frame resized = labelFrame({sharedLabel(7, 0x100, 10), sharedLabel(7, 0x100, 60, 16)});
  const uint64_t drawn = r.sharedDraws();
  draw(&resized);
  ASSERT_EQ(opens, 2);
  EXPECT_EQ(r.sharedDraws(), drawn + 2) << "the second texture drawn";
  EXPECT_TRUE(mutexes[0]->closed);
  balanced();

  // A new handle for the identifier closes the old texture and opens it.
  const platform::Frame moved = labelFrame({sharedLabel(7, 0x200, 10)});
  draw(&moved);
  ASSERT_EQ(opens, 3);
  EXPECT_TRUE(mutexes[1]->closed);
  ASSERT_TRUE(r.sharedTextures().contains(7));
  EXPECT_EQ(r.sharedTextures().at(7)->handle, 0x200u);

  // A busy mutex skips the texture; an abandoned one is released and skipped.
  scriptedMutex& m = *mutexes[2];
  for (HRESULT answer : {HRESULT(WAIT_TIMEOUT), HRESULT(WAIT_ABANDONED), E_FAIL}) {
    m.answer = answer;
    const int releases = m.releases;
    const uint64_t before = r.sharedDraws();
    draw(nullptr);
    EXPECT_EQ(r.sharedDraws(), before) << answer;
    EXPECT_EQ(m.releases, releases + (answer == HRESULT(WAIT_ABANDONED) ? 1 : 0)) << answer;
  }
  m.answer = S_OK;
  m.acquires = m.releases = 0;

  // The last frame: the label's new texture cannot be opened, so the one it
  // showed is drawn, and the producer of the new one is failed and woken.
  auto engine = std::make_shared<media::mediaEngine>();
  int wakes = 0;
  engine->wake = [&] { ++wakes; };
  media::RegisterEngineForTest(8, engine);
  openAnswer = E_ACCESSDENIED;
  const platform::Frame next = labelFrame({sharedLabel(8, 0x300, 10)});
  uint64_t before = r.sharedDraws();
  draw(&next);
  EXPECT_EQ(r.sharedDraws(), before + 1) << "the previous texture";
  ASSERT_TRUE(engine->failure);
  EXPECT_TRUE(engine->failure->Message().starts_with("video: renderer could not open shared texture: "))
      << engine->failure->Message();
  EXPECT_EQ(wakes, 1);

  // A removed device is not reported: recovery follows.
  auto quiet = std::make_shared<media::mediaEngine>();
  media::RegisterEngineForTest(9, quiet);
  openAnswer = HRESULT(0x887A0005);
  const platform::Frame removed = labelFrame({sharedLabel(9, 0x400, 10)});
  draw(&removed);
  EXPECT_EQ(quiet->state, 0);

  // Without ID3D11Device1 the texture is skipped and reported.
  r.SetNoDevice1ForTest(true);
  auto refused = std::make_shared<media::mediaEngine>();
  media::RegisterEngineForTest(10, refused);
  const platform::Frame noDevice1 = labelFrame({sharedLabel(10, 0x500, 10)});
  before = r.sharedDraws();
  draw(&noDevice1);
  r.SetNoDevice1ForTest(false);
  ASSERT_TRUE(refused->failure);
  EXPECT_EQ(refused->failure->Message(), "video: renderer could not open shared texture: ID3D11Device1 is unavailable");
  openAnswer = S_OK;

  // A retired identifier is closed at the end of the next draw.
  draw(&moved);
  ASSERT_TRUE(r.sharedTextures().contains(7));
  media::RetireSharedTextureForTest(7);
  draw(nullptr);
  EXPECT_FALSE(r.sharedTextures().contains(7));
  media::ResetRegistryForTest();

  // Idle: open after 240 draws without it, closed at the end of the 241st.
  draw(&moved);
  const platform::Frame none = labelFrame({});
  draw(&none);
  for (int i = 1; i < 240; ++i) draw(nullptr);
  EXPECT_TRUE(r.sharedTextures().contains(7));
  draw(nullptr);
  EXPECT_FALSE(r.sharedTextures().contains(7));
  // Or after more than 5 seconds.
  draw(&moved);
  draw(&none);
  clock.Advance(5000);
  draw(nullptr);
  EXPECT_TRUE(r.sharedTextures().contains(7));
  clock.Advance(1);
  draw(nullptr);
  EXPECT_FALSE(r.sharedTextures().contains(7));

  // Releasing the device closes every texture.
  draw(&moved);
  r.releaseDevice();
  EXPECT_TRUE(r.sharedTextures().empty());
  balanced();
  r.close();
  for (const auto& mx : mutexes) EXPECT_TRUE(mx->closed);
}

}  // namespace
}  // namespace nodra::windows
