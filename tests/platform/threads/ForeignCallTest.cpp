#include <atomic>
#include <future>
#include <thread>

#include "platform/threads/ForeignCall.h"
#include "tests/support/RootTest.h"

namespace {

using TamselUtils::ForeignCallGate;

/// A thread that makes one foreign call under its gate once told to; the call itself returns once released.
struct Caller {
  Caller() {
    thread = std::thread([this] {
      {
        const ForeignCallGate::Scope scope(gate);
        go.get_future().wait();
        try {
          const auto result = ForeignCallGate::call([this] {
            entered.set_value();
            release.get_future().wait();
            return 7;
          });
          answer = result.value_or(-1);
          carriedOn = true;
        } catch (const ForeignCallGate::Left&) {
          left = true;
          return;
        }
      }
      // Out of the gate's scope the thread calls straight through again.
      afterwards = ForeignCallGate::call([] { return 5; }).value_or(-1);
    });
  }
  ~Caller() {
    if (thread.joinable()) thread.join();
  }
  Caller(const Caller&) = delete;
  Caller& operator=(const Caller&) = delete;

  ForeignCallGate gate;
  std::promise<void> go;
  std::promise<void> entered;
  std::promise<void> release;
  std::atomic<int> answer = 0;
  std::atomic<bool> carriedOn = false;
  std::atomic<bool> left = false;
  std::atomic<int> afterwards = 0;
  std::thread thread;
};

TEST(ForeignCallTest, AThreadLeftInsideACallEndsAsTheCallReturnsAndDoesNothingMore) {
  Caller caller;
  caller.go.set_value();
  caller.entered.get_future().wait();
  EXPECT_TRUE(caller.gate.leaveIfInside());
  EXPECT_FALSE(caller.gate.hasEnded());
  caller.release.set_value();
  caller.thread.join();
  EXPECT_TRUE(caller.left);
  EXPECT_FALSE(caller.carriedOn);
  EXPECT_TRUE(caller.gate.hasEnded());
}

TEST(ForeignCallTest, AThreadOutsideACallIsNotLeftAndEntersNoCallAfterwards) {
  Caller caller;
  EXPECT_FALSE(caller.gate.leaveIfInside());
  caller.release.set_value();
  caller.go.set_value();
  caller.thread.join();
  EXPECT_FALSE(caller.left);
  EXPECT_TRUE(caller.carriedOn);
  EXPECT_EQ(caller.answer, -1) << "the foreign function was called";
  EXPECT_EQ(caller.afterwards, 5);
}

TEST(ForeignCallTest, ACallThatReturnedBeforeTheOwnerDecidedCarriesOn) {
  Caller caller;
  caller.release.set_value();
  caller.go.set_value();
  caller.entered.get_future().wait();
  caller.thread.join();
  EXPECT_FALSE(caller.gate.leaveIfInside());
  EXPECT_EQ(caller.answer, 7);
  EXPECT_FALSE(caller.left);
  // A thread without a gate calls straight through.
  EXPECT_EQ(ForeignCallGate::call([] { return 3; }), 3);
}

TEST(ForeignCallTest, AThreadIsStillInsideACallWhenOneThatTheForeignCodeMadeBackReturns) {
  ForeignCallGate gate;
  std::promise<void> innerReturned;
  std::promise<void> release;
  std::atomic<bool> carriedOn = false;
  std::atomic<bool> left = false;
  std::thread thread([&] {
    const ForeignCallGate::Scope scope(gate);
    try {
      ForeignCallGate::call([&] {
        // The foreign code calls the library back, which makes a foreign call of its own.
        ForeignCallGate::call([] { return 1; });
        innerReturned.set_value();
        release.get_future().wait();
        return 2;
      });
      carriedOn = true;
    } catch (const ForeignCallGate::Left&) {
      left = true;
    }
  });
  innerReturned.get_future().wait();
  EXPECT_TRUE(gate.leaveIfInside());
  release.set_value();
  thread.join();
  EXPECT_TRUE(left);
  EXPECT_FALSE(carriedOn);
}

}  // namespace
