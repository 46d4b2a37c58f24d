// "NAVO_GPU": exactly "0" draws every frame in memory; any other value leaves the GPU on.
#include <cstdlib>

#include "host_support.h"

namespace navo::ui {
namespace {

using testing::Hosted;
using testing::LogCapture;
using testing::ScriptedGPUConstructor;

TEST(WindowHostEnvTest, OnlyZeroSwitchesTheGPUOff) {
  struct Case {
    const char* value;  // null: unset
    bool gpu;
  };
  const Case cases[] = {{"0", false}, {"00", true}, {"false", true}, {"", true}, {" 0", true}, {nullptr, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    if (c.value) {
      setenv("NAVO_GPU", c.value, 1);
    } else {
      unsetenv("NAVO_GPU");
    }
    ScriptedGPUConstructor gpu;
    LogCapture log;
    gpu.sc->makes = {"hw", "hw"};
    Hosted h;
    h.Native();
    h.Paint();
    h.Paint();
    EXPECT_EQ(gpu.sc->attempts, c.gpu ? 1 : 0);
    EXPECT_EQ(h.host->path(), c.gpu ? "drawn on the GPU" : "drawn in memory");
    EXPECT_EQ(h.win.Surface().presents.size(), c.gpu ? 0u : 2u);
    EXPECT_TRUE(log.Lines().empty());
  }
  unsetenv("NAVO_GPU");
}

}  // namespace
}  // namespace navo::ui
