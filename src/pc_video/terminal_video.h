#pragma once
// The display of a build without PC video hardware: one array of cells that
// the terminal shows. It answers detection the way a colour adapter that
// never snows would, so detection settles on 80 columns, page 0, no retrace
// timing, that array as the cell memory and the terminal's normal cursor.
#include <cstdint>
#include <span>

#include "pc_video/video_hardware.h"

namespace qor {

class TerminalVideo : public VideoHardware {
 public:
  explicit TerminalVideo(std::span<uint8_t> cells) : cells_(cells) {}

  void VideoBios(BiosRegisters& registers) override;
  uint8_t PeekByte(FarAddress address) override;
  void PokeByte(FarAddress, uint8_t) override {}
  // Nothing scans the array, so every moment is safe to store.
  uint8_t ReadDisplayStatus() override { return StatusNotDrawing | StatusVerticalRetrace; }
  void DisableInterrupts() override {}
  void EnableInterrupts() override {}
  // There is one cell memory, whatever address detection settles on.
  std::span<uint8_t> CellMemory(FarAddress) override { return cells_; }

 private:
  std::span<uint8_t> cells_;
};

}  // namespace qor
