// A desktop settings manager stand-in that runs as a real X client: it owns the XSETTINGS
// selection of screen 0 and publishes the given property value.
#pragma once

#include <memory>
#include <string>

namespace navo::sdl::test {

class XSettingsPeer {
 public:
  explicit XSettingsPeer(const std::string& settings);
  ~XSettingsPeer();
  bool Ready() const { return ready_; }
  // Publishes new settings.
  void Publish(const std::string& settings);

 private:
  struct X;
  std::unique_ptr<X> x_;
  bool ready_ = false;
};

}  // namespace navo::sdl::test
