// The benchmark's peer: a plain SDL2 program that opens an 800 x 600 window, presents one frame
// of the workbench's background colour and exits.
#include <SDL2/SDL.h>

int main() {
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
  SDL_Window* w = SDL_CreateWindow("peer", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 800, 600, SDL_WINDOW_SHOWN);
  if (!w) return 1;
  SDL_Surface* s = SDL_GetWindowSurface(w);
  SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 0x1E, 0x1E, 0x1E));
  SDL_UpdateWindowSurface(w);
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
  }
  SDL_DestroyWindow(w);
  SDL_Quit();
  return 0;
}
