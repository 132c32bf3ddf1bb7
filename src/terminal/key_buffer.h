#pragma once
// Keystrokes waiting to be read, bounded as a PC's own keyboard buffer is:
// what does not fit is dropped, so memory stays flat whatever is typed or
// pasted, and a flood leaves no backlog to replay.
#include <cstddef>
#include <deque>
#include <optional>

#include "screen/platform.h"

namespace qor {

// A PC's keyboard buffer holds 15 keystrokes.
constexpr std::size_t TypedKeyLimit = 15;
// The characters kept of one paste: more than the longest field (a path of
// 79) holds.
constexpr std::size_t PastedKeyLimit = 255;

class KeyBuffer {
 public:
  // Keeps the keystroke if there is room for its kind (typed or pasted);
  // false when it was dropped.
  bool Push(Keystroke key);
  // The oldest keystroke, removed.
  std::optional<Keystroke> Pop();
  // The oldest keystroke, left in place.
  const Keystroke& Front() const { return keys_.front(); }
  bool Empty() const { return keys_.empty(); }
  // How many more typed keystrokes fit.
  std::size_t TypedRoom() const { return TypedKeyLimit - typed_; }
  void Clear();

 private:
  std::deque<Keystroke> keys_;
  std::size_t typed_ = 0;
  std::size_t pasted_ = 0;
};

}  // namespace qor
