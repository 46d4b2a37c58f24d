// The static-text selection's part of the engine (frame/selectable.cpp); the queries on the
// window's selectable texts are in frame/selectable.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace navo::ui {

struct Engine;
struct Node;
struct State;
struct WindowTexts;

// The selection of static text in one window: the frame steps that prepare the selectable texts'
// engines after the passes and sync the selection after the commit, the pointer's selection drag
// (scrolling its container near an edge) and the window's texts.
struct SelectableTexts {
  explicit SelectableTexts(Engine& engine) : rt(engine) {}
  Engine& rt;

  // the selection of static text, its texts' engines and the measured span lists, made on first
  // use (windowTexts)
  std::shared_ptr<WindowTexts> texts;
  uint64_t lookups = 0;  // the texts whose records prepare looked up, for tests

  void prepare();
  void sync();
  // Scrolls the container of a selection drag when the pointer is beyond its edge.
  void scroll();
  // Whether a selection drag runs; a press starting one on st (true when it did), its moves and
  // its end.
  bool selecting();
  bool press(State* st, int clicks, float x, float y);
  void move();
  void stop();

 private:
  // sync's walk: the selectable texts in tree order into the selection's list, the first
  // `collected` slots of it, with their states beside them.
  void collect(WindowTexts& w, Node* n);
  void collectBelow(WindowTexts& w, Node* n);
  void note(WindowTexts& w, Node* n);
  // prepare's work on one text element n, whose parent gives the elements below it the scope above.
  void prepareText(WindowTexts& w, Node* n, uint64_t above);
  size_t collected = 0;
  std::vector<State*> collectedStates;
};

}  // namespace navo::ui
