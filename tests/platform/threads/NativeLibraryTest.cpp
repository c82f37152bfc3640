#include "platform/threads/NativeLibrary.h"
#include "tests/support/RootTest.h"

namespace {

using TamselUtils::NativeLibrary;

class NativeLibraryTest : public RootTest {};

TEST_F(NativeLibraryTest, LoadsOneLibraryAndFindsItsSymbols) {
  NativeLibrary library;
  EXPECT_FALSE(library.isLoaded());
  EXPECT_EQ(library.getMethodHandle("cos"), nullptr);
  EXPECT_FALSE(library.unloadLibrary());

  ASSERT_TRUE(library.loadLibraryWithPath("libm.so.6"));
  const auto cosine = library.function<double(double)>("cos");
  ASSERT_NE(cosine, nullptr);
  EXPECT_EQ(cosine(0.0), 1.0);
  EXPECT_EQ(library.getMethodHandle("no_such_symbol"), nullptr);

  // A second load keeps the first library, whatever the path.
  EXPECT_TRUE(library.loadLibraryWithPath("libz.so.1"));
  EXPECT_EQ(library.getMethodHandle("zlibVersion"), nullptr);
  EXPECT_NE(library.getMethodHandle("libz.so.1", "cos"), nullptr);

  EXPECT_TRUE(library.unloadLibrary());
  EXPECT_FALSE(library.isLoaded());
  EXPECT_NE(library.getMethodHandle("libz.so.1", "zlibVersion"), nullptr);
}

TEST_F(NativeLibraryTest, AFailedLoadSaysWhy) {
  NativeLibrary library;
  const std::string missing = sandbox.path("missing.so");
  EXPECT_FALSE(library.loadLibraryWithPath(missing));
  EXPECT_EQ(library.getMethodHandle(missing, "cos"), nullptr);
  EXPECT_FALSE(library.isLoaded());
  ASSERT_FALSE(log.lines().empty());
  const auto line = log.lines().front();
  EXPECT_EQ(line.level, 40);
  EXPECT_EQ(line.component, "NativeLibrary");
  EXPECT_THAT(line.text, testing::StartsWith("Unable to load library at path: " + missing + ". Error: "));
  EXPECT_THAT(line.text, testing::HasSubstr("missing.so"));
}

}  // namespace
