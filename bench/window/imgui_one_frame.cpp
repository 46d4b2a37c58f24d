// The benchmark's Dear ImGui peer: an 800 x 600 SDL2 window drawn with ImGui's SDL_Renderer back
// end in DejaVu Sans: a header row, three lines of text and a status row, presented once; then it
// exits.
#include <SDL2/SDL.h>
#include <imgui.h>
#include <imgui/backends/imgui_impl_sdl.h>
#include <imgui/backends/imgui_impl_sdlrenderer.h>

// Any failure during setup returns 1 straight away; only a run that presents its frame reaches the
// teardown and returns 0.
int main() {
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
  SDL_Window* w = SDL_CreateWindow("imgui peer", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 800, 600,
                                   SDL_WINDOW_SHOWN);
  if (w == nullptr) return 1;
  SDL_Renderer* r = SDL_CreateRenderer(w, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
  // Without an accelerated driver that can sync to the display, the software renderer still lets
  // the frame be drawn.
  if (r == nullptr) r = SDL_CreateRenderer(w, -1, SDL_RENDERER_SOFTWARE);
  if (r == nullptr) return 1;
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  // A null name keeps ImGui from loading or writing its layout file, so no earlier run affects
  // this one.
  io.IniFilename = nullptr;
  if (io.Fonts->AddFontFromFileTTF("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 13) == nullptr)
    return 1;
  ImGui_ImplSDL2_InitForSDLRenderer(w);
  ImGui_ImplSDLRenderer_Init(r);

  SDL_Event e;
  while (SDL_PollEvent(&e)) ImGui_ImplSDL2_ProcessEvent(&e);
  // Both backends go before ImGui::NewFrame, which needs the font texture, display size and time
  // step they supply.
  ImGui_ImplSDLRenderer_NewFrame();
  ImGui_ImplSDL2_NewFrame();
  ImGui::NewFrame();
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                 ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(800, 600));
  ImGui::Begin("workbench", nullptr, flags);
  // Header: the menu, the sessions toggle, the command center and the settings button.
  ImGui::Button("☰");
  ImGui::SameLine();
  ImGui::Button("Sessions");
  // A nonzero argument is an x position from the window's left edge, not a gap: this button spans
  // 300 to 500.
  ImGui::SameLine(300);
  ImGui::Button("PELKO Code", ImVec2(200, 0));
  ImGui::SameLine(700);
  ImGui::Button("Settings");
  ImGui::Separator();
  ImGui::SetCursorPosY(200);
  ImGui::Text("Your attention, in the right place.");
  ImGui::Text("Open a folder or create the two-agent demo.");
  ImGui::Text("Isolated changes · real Ghostty terminals · reversible checkpoints");
  // Leaves 600 - 578 = 22 pixels for the separator and status row.
  ImGui::SetCursorPosY(578);
  ImGui::Separator();
  ImGui::Text("Ready · changes stay isolated in session worktrees");
  ImGui::SameLine(700);
  ImGui::Text("LOCAL · linux");
  ImGui::End();
  // Finishes the draw lists; GetDrawData has nothing valid for this frame before it.
  ImGui::Render();
  SDL_SetRenderDrawColor(r, 0x1E, 0x1E, 0x1E, 0xFF);
  SDL_RenderClear(r);
  ImGui_ImplSDLRenderer_RenderDrawData(ImGui::GetDrawData());
  SDL_RenderPresent(r);
  while (SDL_PollEvent(&e)) {
  }

  // The backends keep their state through the ImGui context, so they shut down before it is
  // destroyed.
  ImGui_ImplSDLRenderer_Shutdown();
  ImGui_ImplSDL2_Shutdown();
  ImGui::DestroyContext();
  SDL_DestroyRenderer(r);
  SDL_DestroyWindow(w);
  SDL_Quit();
  return 0;
}
