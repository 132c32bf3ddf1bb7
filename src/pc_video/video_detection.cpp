#include "pc_video/video_detection.h"

#include "pc_video/screen_state.h"
#include "pc_video/video_hardware.h"

namespace qor {
namespace {

constexpr uint8_t MonochromeMode = 7;
constexpr uint8_t PcJuniorModel = 0xFD;
constexpr uint8_t ConvertibleModel = 0xF9;
constexpr uint16_t ConvertibleLcdDisplay = 0x5140;  // its LCD does not snow
constexpr uint8_t EgaNotActive = 0x08;
constexpr uint8_t EgaRowsNot25 = 0x01;
constexpr uint16_t MonochromeCursorShape = 0x0B0C;

// What kind of display detection believes it drives: it decides the cursor
// correction and whether the EGA's row mark is written.
namespace DisplayClass {
constexpr uint8_t Monochrome = 1;
constexpr uint8_t Colour = 2;
constexpr uint8_t EgaColour = 4;
constexpr uint8_t EgaMonochrome = 5;
constexpr int8_t FirstVgaClass = 7;
}  // namespace DisplayClass

struct Detected {
  uint16_t segment = ColourTextSegment;
  uint8_t displayClass = DisplayClass::Colour;
  bool snowCheck = false;
};

BiosRegisters CallVideoBios(VideoHardware& video, BiosRegisters registers) {
  video.VideoBios(registers);
  return registers;
}

// The first guess, from the video mode and the machine alone.
Detected ChooseFromMode(uint8_t mode, uint8_t model) {
  if (mode == MonochromeMode) return {MonochromeTextSegment, DisplayClass::Monochrome, false};
  bool colourText = mode >= 2;
  return {ColourTextSegment, DisplayClass::Colour, colourText && model != PcJuniorModel};
}

void ProbeConvertible(VideoHardware& video, Detected& found) {
  BiosRegisters answer = CallVideoBios(video, {.ah = VideoFunction::DisplayParameters});
  if (PeekWord(video, {answer.es, answer.di}) == ConvertibleLcdDisplay) found.snowCheck = false;
}

// True when a display configuration table says the adapter does not snow.
bool ConfigurationTableFound(VideoHardware& video) {
  BiosRegisters answer = CallVideoBios(video, {.ah = VideoFunction::DisplayConfiguration, .es = 0, .di = 0});
  if (answer.es == 0 && answer.di == 0) return false;
  return video.PeekByte(FarAddress{answer.es, answer.di} + 2) != 0xFF;
}

// The EGA information service, when an EGA-class BIOS is there.
void ProbeEga(VideoHardware& video, Detected& found, bool combinationAnswered) {
  BiosRegisters answer = CallVideoBios(video, {.ah = VideoFunction::Alternate, .bl = VideoFunction::EgaInformation});
  if (answer.bl == VideoFunction::EgaInformation) return;
  if (combinationAnswered) {
    found.snowCheck = false;
  } else if (!(video.PeekByte(EgaFlagsAddress) & EgaNotActive)) {
    found.displayClass = answer.bh == 0 ? DisplayClass::EgaColour : DisplayClass::EgaMonochrome;
    found.snowCheck = false;
  }
  // Otherwise the EGA sits idle behind another adapter, which drives the screen.
}

// The display combination service and, when it names no VGA, the EGA probe.
void ProbeAdapters(VideoHardware& video, Detected& found) {
  BiosRegisters answer = CallVideoBios(video, {.ah = VideoFunction::DisplayCombination, .al = 0});
  bool answered = answer.al == VideoFunction::DisplayCombination;
  if (answered) {
    found.displayClass = answer.bl;
    if (static_cast<int8_t>(answer.bl) >= DisplayClass::FirstVgaClass) {
      CallVideoBios(video, {.ah = VideoFunction::Alternate, .al = 0, .bl = VideoFunction::CursorEmulation});
      found.snowCheck = false;
      return;
    }
  }
  ProbeEga(video, found, answered);
}

int TextRows(VideoHardware& video, uint8_t displayClass) {
  if (static_cast<int8_t>(displayClass) < DisplayClass::EgaColour) return ScreenRows;
  return video.PeekByte(LastTextRowAddress) + 1;
}

// A monochrome display needs a cursor that reaches its lower scan lines.
uint16_t CursorShapeToRestore(VideoHardware& video, uint8_t displayClass) {
  uint16_t shape = PeekWord(video, CursorShapeAddress);
  int8_t endLine = static_cast<int8_t>(shape & 0xFF);
  if (displayClass == DisplayClass::Monochrome && endLine < 12) return MonochromeCursorShape;
  return shape;
}

// Leaves the EGA's mark of whether the screen has other than 25 rows.
void MarkEgaRows(VideoHardware& video, uint8_t displayClass, int rows) {
  if (displayClass != DisplayClass::EgaColour && displayClass != DisplayClass::EgaMonochrome) return;
  uint8_t flags = video.PeekByte(EgaFlagsAddress);
  flags = static_cast<uint8_t>(rows == ScreenRows ? flags & ~EgaRowsNot25 : flags | EgaRowsNot25);
  video.PokeByte(EgaFlagsAddress, flags);
}

void UseCellMemory(VideoHardware& video, ScreenState& state, FarAddress address) {
  std::span<uint8_t> memory = video.CellMemory(address);
  state.VideoAddress = address;
  state.VideoBuffer = memory.data();
  state.VideoBufferBytes = memory.size();
}

}  // namespace

void DetectVideo(VideoHardware& video, ScreenState& state) {
  BiosRegisters mode = CallVideoBios(video, {.ah = VideoFunction::ReadMode});
  state.ScreenColumns = mode.ah;
  state.ActivePage = mode.bh;
  uint8_t model = video.PeekByte(ModelByteAddress);

  Detected found = ChooseFromMode(mode.al & 0x7F, model);
  if (model == ConvertibleModel) {
    ProbeConvertible(video, found);
  } else if (ConfigurationTableFound(video)) {
    found.snowCheck = false;
  } else {
    ProbeAdapters(video, found);
  }

  UseCellMemory(video, state, {found.segment, 0});
  state.VideoBaseSegment = found.segment;
  state.SnowCheck = found.snowCheck;
  state.InitialCursorShape = CursorShapeToRestore(video, found.displayClass);
  MarkEgaRows(video, found.displayClass, TextRows(video, found.displayClass));
}

void QueryShadowBuffer(VideoHardware& video, ScreenState& state) {
  uint16_t base = state.VideoBaseSegment;
  BiosRegisters answer = CallVideoBios(video, {.ah = VideoFunction::ShadowBuffer, .es = base, .di = 0});
  if (answer.es == base) return;
  UseCellMemory(video, state, {answer.es, answer.di});
  state.SnowCheck = false;
}

}  // namespace qor
