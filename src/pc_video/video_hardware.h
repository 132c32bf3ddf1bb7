#pragma once
// What the program asks of a PC's display: the BIOS video services, a few
// bytes of memory (the BIOS data area, the ROM model byte, the tables the BIOS
// points at), the display status port and the interrupt flag. Detection and
// the retrace timing are decided above this interface, so they can be proved
// on a simulated PC, and a build without PC video hardware answers it with
// fixed values.
#include <cstdint>
#include <span>

namespace qor {

struct FarAddress {
  uint16_t segment = 0;
  uint16_t offset = 0;
  bool operator==(const FarAddress&) const = default;
};

inline FarAddress operator+(FarAddress address, uint16_t bytes) {
  return {address.segment, static_cast<uint16_t>(address.offset + bytes)};
}

// Bytes of the BIOS data area and the ROM that detection reads or marks.
constexpr FarAddress CursorShapeAddress{0x0040, 0x0060};  // word: end line, start line
constexpr FarAddress LastTextRowAddress{0x0040, 0x0084};  // rows - 1
constexpr FarAddress EgaFlagsAddress{0x0040, 0x0087};     // bit 3: EGA not active
constexpr FarAddress ModelByteAddress{0xF000, 0xFFFE};

// The registers a BIOS video call reads and answers in. A service the BIOS
// does not offer leaves them as they were, which is how its absence shows.
struct BiosRegisters {
  uint8_t ah = 0, al = 0;
  uint8_t bh = 0, bl = 0;
  uint16_t es = 0, di = 0;
};

// BIOS video functions (register AH) and subfunctions (register BL) in use.
namespace VideoFunction {
constexpr uint8_t ReadMode = 0x0F;
constexpr uint8_t Alternate = 0x12;
constexpr uint8_t EgaInformation = 0x10;   // subfunction of Alternate
constexpr uint8_t CursorEmulation = 0x34;  // subfunction of Alternate; AL 0 enables
constexpr uint8_t DisplayParameters = 0x15;
constexpr uint8_t DisplayCombination = 0x1A;
constexpr uint8_t DisplayConfiguration = 0x30;
constexpr uint8_t ShadowBuffer = 0xFE;
}  // namespace VideoFunction

// An active display code of the display combination service.
constexpr uint8_t VgaColourDisplay = 8;

// Bits of the display status byte.
constexpr uint8_t StatusNotDrawing = 0x01;  // horizontal or vertical retrace
constexpr uint8_t StatusVerticalRetrace = 0x08;

class VideoHardware {
 public:
  virtual ~VideoHardware() = default;

  virtual void VideoBios(BiosRegisters& registers) = 0;  // interrupt 10h
  virtual uint8_t PeekByte(FarAddress address) = 0;
  virtual void PokeByte(FarAddress address, uint8_t value) = 0;
  virtual uint8_t ReadDisplayStatus() = 0;  // port 0x3DA
  virtual void DisableInterrupts() = 0;
  virtual void EnableInterrupts() = 0;

  // Where the cell memory at a far address lies in this process.
  virtual std::span<uint8_t> CellMemory(FarAddress address) = 0;

  // One store into cell memory: the character, and the attribute unless it is
  // negative. Every output store goes through here, so that a display which
  // watches its memory sees each one at the moment it happens.
  virtual void StoreCell(uint8_t* cell, uint8_t character, int attribute) {
    cell[0] = character;
    if (attribute >= 0) cell[1] = static_cast<uint8_t>(attribute);
  }
};

inline uint16_t PeekWord(VideoHardware& video, FarAddress address) {
  uint8_t low = video.PeekByte(address);
  uint8_t high = video.PeekByte(address + 1);
  return static_cast<uint16_t>(high << 8 | low);
}

}  // namespace qor
