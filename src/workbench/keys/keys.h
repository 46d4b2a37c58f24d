// The keys of a logical window: key dispatch with chords over the built-in shortcuts and the
// user's keybindings file, the keybindings panel and the editor and terminal key routes.
#pragma once

namespace pelko {

class Application;

class Keys {
 public:
  explicit Keys(Application& app) : app_(app) {}
  Keys(const Keys&) = delete;
  Keys& operator=(const Keys&) = delete;

  // Whether a key chord waits for its next key. least form
  bool chordPending() const { return false; }

 private:
  [[maybe_unused]] Application& app_;
};

}  // namespace pelko
