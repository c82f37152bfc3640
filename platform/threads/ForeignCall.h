#pragma once

#include <mutex>
#include <optional>
#include <type_traits>

namespace TamselUtils {

/// Lets the owner of a thread that calls into a foreign library leave the thread inside such a call instead of
/// waiting for the library.
///
/// The thread installs its gate with `Scope`, and makes every call into a foreign library through `call`. Entering
/// a call publishes everything that the thread did before it, and `leaveIfInside` takes that in, so what the thread
/// read of its owner's is ordered before whatever the owner frees afterwards. A thread left inside a call touches
/// nothing once the library returns: `call` then throws `Left`, which the thread's own function catches at its top.
class ForeignCallGate {
public:
  /// Thrown on a thread that its owner left inside a foreign call, as soon as the library returns.
  struct Left {};

  /// Makes `gate` the calling thread's for a scope; the gate has ended when the scope ends.
  class Scope {
  public:
    explicit Scope(ForeignCallGate& gate);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

  private:
    ForeignCallGate& m_gate;
    ForeignCallGate* m_outer;
  };

  /// For the owner, once it has stopped the thread and given it its time. True when the thread is inside a foreign
  /// call: it is left to it. False when it is not: it then enters none any more, and the owner may join it.
  bool leaveIfInside();
  /// Whether the thread's scope has ended.
  bool hasEnded() const;

  /// Runs `foreign`, a call into a foreign library, on the calling thread. Nothing is called, and nullopt is
  /// returned, once the owner has closed the thread's gate. Throws `Left` when the owner left the thread inside.
  template <typename Foreign>
  static std::optional<std::invoke_result_t<Foreign&>> call(Foreign foreign) {
    if (!enter()) return std::nullopt;
    std::optional<std::invoke_result_t<Foreign&>> result(foreign());
    returned();
    return result;
  }

private:
  static bool enter();
  static void returned();

  mutable std::mutex m_mutex;
  /// Calls under way: one nests in another when the foreign code calls the library back on the same thread. All four
  /// are guarded by m_mutex.
  int m_inside = 0;
  bool m_closed = false;
  bool m_left = false;
  bool m_ended = false;
};

}  // namespace TamselUtils
