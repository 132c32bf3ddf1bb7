#pragma once
// A PC's display, BIOS and memory as detection and the retrace timing see
// them, with a scripted status port that logs every poll, every change of the
// interrupt flag and every store in cell memory, in order.
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "pc_video/video_hardware.h"

namespace qor::test {

// What a simulated machine answers; an empty optional is a service it lacks.
struct PcMachine {
  uint8_t mode = 3;
  uint8_t columns = 80;
  uint8_t model = 0xFC;
  std::optional<uint16_t> convertibleDisplay{};  // display type in the function 15h table
  std::optional<uint8_t> configurationByte2{};   // byte 2 of the function 30h table
  std::optional<uint8_t> activeDisplay{};        // function 1Ah's active display code
  std::optional<uint8_t> egaSetting{};           // function 12h/10h: 0 colour, 1 monochrome
  std::optional<FarAddress> shadowBuffer{};      // function FEh's answer
  uint16_t cursorShape = 0x0607;
  uint8_t lastTextRow = 24;
  uint8_t egaFlags = 0x00;
};

// The status port ran past its script: output was still waiting for a retrace.
struct DisplayScriptEnded {};

class SimulatedPc : public VideoHardware {
 public:
  static constexpr FarAddress ConvertibleTable{0xF000, 0x0A00};
  static constexpr FarAddress ConfigurationTable{0xC000, 0x0100};

  explicit SimulatedPc(const PcMachine& machine) : machine_(machine) {
    PokeWord(CursorShapeAddress, machine.cursorShape);
    memory_[Linear(LastTextRowAddress)] = machine.lastTextRow;
    memory_[Linear(EgaFlagsAddress)] = machine.egaFlags;
    memory_[Linear(ModelByteAddress)] = machine.model;
    if (machine.convertibleDisplay) PokeWord(ConvertibleTable, *machine.convertibleDisplay);
    if (machine.configurationByte2) memory_[Linear(ConfigurationTable + 2)] = *machine.configurationByte2;
  }

  void VideoBios(BiosRegisters& r) override {
    calls += (calls.empty() ? "" : " ") + Hex(r.ah);
    if (r.ah == VideoFunction::Alternate) calls += "." + Hex(r.bl);
    switch (r.ah) {
      case VideoFunction::ReadMode: r.al = machine_.mode, r.ah = machine_.columns, r.bh = 0; break;
      case VideoFunction::DisplayParameters:
        if (machine_.convertibleDisplay) r.es = ConvertibleTable.segment, r.di = ConvertibleTable.offset;
        break;
      case VideoFunction::DisplayConfiguration:
        if (machine_.configurationByte2) r.es = ConfigurationTable.segment, r.di = ConfigurationTable.offset;
        break;
      case VideoFunction::DisplayCombination:
        if (machine_.activeDisplay) r.al = VideoFunction::DisplayCombination, r.bl = *machine_.activeDisplay, r.bh = 0;
        break;
      case VideoFunction::Alternate: Alternate(r); break;
      case VideoFunction::ShadowBuffer:
        shadowQueryBase = r.es;
        if (machine_.shadowBuffer) r.es = machine_.shadowBuffer->segment, r.di = machine_.shadowBuffer->offset;
        break;
    }
  }

  uint8_t PeekByte(FarAddress address) override {
    auto found = memory_.find(Linear(address));
    return found == memory_.end() ? 0 : found->second;
  }
  void PokeByte(FarAddress address, uint8_t value) override { memory_[Linear(address)] = value; }

  uint8_t ReadDisplayStatus() override {
    if (display.empty() || (reads >= display.size() && !repeatDisplay)) throw DisplayScriptEnded{};
    char moment = display[reads++ % display.size()];
    log += moment;
    if (moment == 'V') return StatusVerticalRetrace | StatusNotDrawing;
    return moment == 'h' ? StatusNotDrawing : 0;
  }
  void DisableInterrupts() override { log += 'D'; }
  void EnableInterrupts() override { log += 'E'; }

  std::span<uint8_t> CellMemory(FarAddress address) override {
    std::span<uint8_t> memory;
    if (address.segment == 0xB800) memory = colourMemory;
    if (address.segment == 0xB000) memory = monoMemory;
    if (machine_.shadowBuffer && address.segment == machine_.shadowBuffer->segment) memory = shadowMemory;
    return memory.subspan(address.offset);
  }

  void StoreCell(uint8_t* cell, uint8_t character, int attribute) override {
    log += 's';
    VideoHardware::StoreCell(cell, character, attribute);
  }

  // The display at each status read: '.' drawing, 'h' horizontal retrace,
  // 'V' vertical retrace. Past its end the port repeats it or stops the test.
  std::string display;
  bool repeatDisplay = false;
  std::size_t reads = 0;

  std::string calls;  // BIOS video functions in order: "0F 30 1A 12.10"
  std::string log;    // 'D' / 'E' interrupts off / on, a display moment per read, 's' per store
  bool cursorEmulation = false;
  std::optional<uint16_t> shadowQueryBase{};

  std::vector<uint8_t> colourMemory = std::vector<uint8_t>(0x4000);
  std::vector<uint8_t> monoMemory = std::vector<uint8_t>(0x1000);
  std::vector<uint8_t> shadowMemory = std::vector<uint8_t>(0x1000);

 private:
  void Alternate(BiosRegisters& r) {
    if (!machine_.egaSetting) return;
    if (r.bl == VideoFunction::EgaInformation) r.bh = *machine_.egaSetting, r.bl = 0x03;  // 256 KB
    if (r.bl == VideoFunction::CursorEmulation) cursorEmulation = r.al == 0;
  }

  void PokeWord(FarAddress address, uint16_t value) {
    memory_[Linear(address)] = static_cast<uint8_t>(value);
    memory_[Linear(address + 1)] = static_cast<uint8_t>(value >> 8);
  }

  static uint32_t Linear(FarAddress a) { return uint32_t{a.segment} * 16 + a.offset; }

  static std::string Hex(uint8_t value) {
    const char* digits = "0123456789ABCDEF";
    return {digits[value >> 4], digits[value & 0xF]};
  }

  PcMachine machine_;
  std::map<uint32_t, uint8_t> memory_;  // BIOS data area, ROM and tables
};

// The first store in the log made with interrupts on or outside a retrace, or
// std::string::npos when there is none.
inline std::size_t StoreOutsideRetrace(const std::string& log) {
  bool interruptsOff = false;
  char moment = '.';
  for (std::size_t i = 0; i < log.size(); ++i) {
    char event = log[i];
    if (event == 'D' || event == 'E')
      interruptsOff = event == 'D';
    else if (event == 's' && (!interruptsOff || moment == '.'))
      return i;
    else if (event != 's')
      moment = event;
  }
  return std::string::npos;
}

}  // namespace qor::test
