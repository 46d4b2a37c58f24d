#include "base/outcome.h"

#include <gtest/gtest.h>

#include <string>

namespace base {
namespace {

// A failed step still hands back what it left; AsStatus keeps only the failure.
TEST(Outcome, KeepsWhatIsLeftBesideTheFailure) {
  Outcome<std::string> done{"record.json", std::nullopt};
  EXPECT_TRUE(done.Ok());
  EXPECT_TRUE(done.AsStatus().has_value());
  EXPECT_EQ(done.Value, "record.json");

  Outcome<std::string> failed{"record.json", Error("disk full", kPermission)};
  EXPECT_FALSE(failed.Ok());
  EXPECT_EQ(failed.Value, "record.json");
  Status st = failed.AsStatus();
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().Message(), "disk full");
  EXPECT_TRUE(Is(st.error(), kPermission));

  Outcome<int> empty;
  EXPECT_TRUE(empty.Ok());
  EXPECT_EQ(empty.Value, 0);
}

// A package's own failure record in place of base::Error.
TEST(Outcome, CarriesAFailureTypeOfItsOwn) {
  struct Failure {
    int code = 0;
  };
  Outcome<std::string, Failure> o{"partial output", Failure{2}};
  EXPECT_FALSE(o.Ok());
  EXPECT_EQ(o.Err->code, 2);
  EXPECT_EQ(o.Value, "partial output");
}

}  // namespace
}  // namespace base
