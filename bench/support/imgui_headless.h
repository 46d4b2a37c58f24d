// Dear ImGui as the head-less peer of a bench's frames: a context for a window of the given size,
// without a settings file, whose font atlas is built (as a renderer would have it built), so that
// each frame measures building the widgets and turning them into draw lists alone.
#pragma once

#include <imgui.h>

namespace support {

inline ImGuiIO& StartHeadlessImGui(float width, float height) {
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(width, height);
  io.IniFilename = nullptr;
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  return io;
}

}  // namespace support
