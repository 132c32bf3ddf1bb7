/*
 * Counts typed and pasted keystrokes apart, so each kind fills only its own limit while both share
 * one queue.
 */
#include "terminal/key_buffer.h"

namespace qor {

bool KeyBuffer::Push(Keystroke key) {
  std::size_t& held = key.pasted ? pasted_ : typed_;
  if (held >= (key.pasted ? PastedKeyLimit : TypedKeyLimit)) return false;
  ++held;
  keys_.push_back(key);
  return true;
}

std::optional<Keystroke> KeyBuffer::Pop() {
  if (keys_.empty()) return std::nullopt;
  Keystroke key = keys_.front();
  keys_.pop_front();
  // Frees room in the count of the kind that was taken out.
  --(key.pasted ? pasted_ : typed_);
  return key;
}

void KeyBuffer::Clear() {
  keys_.clear();
  typed_ = pasted_ = 0;
}

}  // namespace qor
