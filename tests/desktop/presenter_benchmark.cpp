// What one presenting cycle costs on this machine's display: the changed rows of a typical
// play frame against the whole frame, through the window surface (the presenter's path) and
// through a streaming texture of SDL's default renderer. Needs a display (DISPLAY=...).

#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include "display/screen.h"
#include "platform/headless/headless_platform.h"
#include "platform/picture_copy.h"

namespace {

constexpr int32_t playMode = 18;
constexpr int32_t ballRows = 17;
constexpr int32_t ballWidth = 17;
constexpr int32_t batRows = 81;
constexpr int32_t batWidth = 11;

struct Area {
  int32_t left, top, width, height;
};

// What a frame of play changes on 640 x 480: the ball erased and drawn a few pixels apart,
// and both bats erased and drawn where they stand.
constexpr Area playFrame[] = {
    {300, 231, ballWidth + 3, ballRows + 3},
    {10, 198, batWidth, batRows + 3},
    {620, 150, batWidth, batRows + 3},
};

void markPlayFrame(ScreenContext& screen) {
  for (const Area& area : playFrame) {
    for (int32_t y = area.top; y < area.top + area.height; ++y) {
      markDirtySpan(screen, y, area.left, area.left + area.width - 1);
    }
  }
}

struct Window {
  SDL_Window* window = nullptr;
  ScreenContext* screen = nullptr;

  explicit Window(benchmark::State& state) {
    useHeadlessPlatform();
    setScreenMode(playMode, 32, 0, 0, 0);
    screen = currentScreen();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
      state.SkipWithError("no display");
      return;
    }
    window = SDL_CreateWindow("presenter benchmark", 0, 0, screen->width, screen->height, 0);
    if (window == nullptr) {
      state.SkipWithError("no window");
    }
  }

  ~Window() {
    if (window != nullptr) {
      SDL_DestroyWindow(window);
    }
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
};

void surfaceCycle(benchmark::State& state, bool everyRow) {
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  Window w(state);
  if (w.window == nullptr) {
    return;
  }
  SDL_Surface* surface = SDL_GetWindowSurface(w.window);
  PictureTarget target =
      placePicture(static_cast<uint8_t*>(surface->pixels), surface->pitch, surface->w, surface->h,
                   {w.screen->width, w.screen->height}, false);
  for (auto _ : state) {
    markPlayFrame(*w.screen);
    std::vector<SDL_Rect> rects;
    readScreenPicture([&](const Picture& picture) {
      for (const PictureBand& band : copyChangedRows(picture, target, everyRow)) {
        rects.push_back({band.left, band.top, band.width, band.height});
      }
    });
    SDL_UpdateWindowSurfaceRects(w.window, rects.data(), int(rects.size()));
  }
}

void textureCycle(benchmark::State& state, bool everyRow) {
  Window w(state);
  if (w.window == nullptr) {
    return;
  }
  SDL_Renderer* renderer = SDL_CreateRenderer(w.window, -1, 0);
  SDL_Texture* texture =
      SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                        w.screen->width, w.screen->height);
  SDL_RendererInfo info{};
  SDL_GetRendererInfo(renderer, &info);
  state.SetLabel(info.name);
  ScreenContext& s = *w.screen;
  for (auto _ : state) {
    markPlayFrame(s);
    int32_t y = 0;
    while (y < s.height) {
      if (!everyRow && s.dirtyRows[y] == 0) {
        ++y;
        continue;
      }
      int32_t top = y;
      for (; y < s.height && (everyRow || s.dirtyRows[y] != 0); ++y) {
        s.dirtyRows[y] = 0;
      }
      SDL_Rect rows = {0, top, s.width, y - top};
      SDL_UpdateTexture(texture, &rows, pixelRow(s, top), s.pitch);
    }
    SDL_RenderCopy(renderer, texture, nullptr, nullptr);
    SDL_RenderPresent(renderer);
  }
  SDL_DestroyTexture(texture);
  SDL_DestroyRenderer(renderer);
}

void surfacePlayFrame(benchmark::State& state) {
  surfaceCycle(state, false);
}
void surfaceFullFrame(benchmark::State& state) {
  surfaceCycle(state, true);
}
void texturePlayFrame(benchmark::State& state) {
  textureCycle(state, false);
}
void textureFullFrame(benchmark::State& state) {
  textureCycle(state, true);
}

BENCHMARK(surfacePlayFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(surfaceFullFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(texturePlayFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(textureFullFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
