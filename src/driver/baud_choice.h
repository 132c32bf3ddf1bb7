#pragma once
// A baud field decoded. The block keeps the rate the file holds; the screens
// and scripts see it as a choice from the driver's table.
#include <cstdint>

namespace qor {

// 0 for the field's default ("Current", "UART"), else a position 1-12 in
// BaudTable.
struct BaudChoice {
  int32_t position = 0;

  // A stored rate outside the table reads as the nearest rate the driver
  // knows, the lower one on a tie; 0 and below as the default.
  static BaudChoice Of(int32_t stored);
  // What the file holds for the choice: 0 or the table's rate.
  int32_t Rate() const;
  // The screens' cycle: the default, 300, ..., 115200, the default again.
  BaudChoice Next() const;

  bool operator==(const BaudChoice&) const = default;
};

// The rate a baud field is saved with: the stored one, even outside the
// table, while it reads as the same choice as `edited`.
int32_t BaudToSave(int32_t edited, int32_t stored);

}  // namespace qor
