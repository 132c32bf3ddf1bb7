#include "terminal/terminal_renderer.h"

#include <optional>
#include <string_view>

#include "text/cp437.h"
#include "text/unicode.h"

namespace qor {
namespace {

constexpr int Unknown = -1;

// The PC's normal cursor, a blinking underline, as DECSCUSR numbers it.
constexpr int BlinkingUnderline = 3;

// The line-drawing letter (as terminals name their alternate characters) that
// stands for a cell byte, or 0.
char LineDrawingLetter(uint8_t character) {
  switch (character) {
    case 0xB3:
    case 0xBA: return 'x';
    case 0xC4:
    case 0xCD: return 'q';
    case 0xB0:
    case 0xB1:
    case 0xB2: return 'a';
    case 0xDB: return '0';
    case 0x18:
    case 0x1E: return '-';
    case 0x19:
    case 0x1F: return '.';
    case 0x10:
    case 0x1A: return '+';
    case 0x11:
    case 0x1B: return ',';
    default: return 0;
  }
}

const std::string& Shorter(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  return b.size() < a.size() ? b : a;
}

// The parameters of an ECMA-48 select-graphic-rendition sequence (ESC [
// digits and semicolons m); none for any other form.
std::optional<std::string_view> SgrParameters(std::string_view sequence) {
  constexpr std::string_view Introducer = "\033[";
  if (sequence.size() <= Introducer.size() + 1 || !sequence.starts_with(Introducer) || sequence.back() != 'm') {
    return std::nullopt;
  }
  std::string_view parameters = sequence.substr(Introducer.size(), sequence.size() - Introducer.size() - 1);
  if (parameters.find_first_not_of("0123456789;") != std::string_view::npos) return std::nullopt;
  return parameters;
}

// Two changes of rendition as one sequence where both are ECMA-48 ones; as
// they are for any other terminal.
std::string Joined(const std::string& first, const std::string& second) {
  auto a = SgrParameters(first);
  auto b = SgrParameters(second);
  if (!a || !b) return first + second;
  return "\033[" + std::string(*a) + ";" + std::string(*b) + "m";
}

}  // namespace

TerminalRenderer::TerminalRenderer(TerminalCapabilities capabilities, ColourMode mode)
    : caps_(std::move(capabilities)), mode_(mode) {}

std::string TerminalRenderer::Release() {
  std::string out;
  LineDrawing(out, false);
  ResetStyle(out);
  SetCursorUnderline(out, false);
  SetCursorVisible(out, true);
  cursorVisible_ = Unknown;
  cursorRow_ = cursorColumn_ = Unknown;
  return out;
}

std::string TerminalRenderer::ReleaseFromAnyState() const {
  std::string shape = caps_.cursorShape ? caps_.normalCursorShape : "";
  return caps_.exitLineDrawing + caps_.resetStyle + shape + caps_.showCursor;
}

std::string TerminalRenderer::Encode(const FrameUpdate& update) {
  std::string out;
  if (!update.cursor.visible) {
    SetCursorVisible(out, false);
    SetCursorUnderline(out, false);
  }
  if (update.redraw) Blank(out, update.notice, update.size);
  for (const CellRun& run : update.runs) {
    for (int i = 0; i < run.Count();) i += DrawCells(out, run, i, update.size);
  }
  if (update.cursor.visible) {
    MoveTo(out, update.cursor.line, update.cursor.column);
    SetCursorVisible(out, true);
    // After showing it: a terminal's way of showing the cursor may set its
    // blinking, which the shape sets too.
    SetCursorUnderline(out, true);
  }
  return out;
}

// Cleared in the normal colours, the cursor at the top left, and the
// notice's lines over the blanks.
void TerminalRenderer::Blank(std::string& out, std::span<const PlacedText> notice, DisplaySize size) {
  LineDrawing(out, false);
  ResetStyle(out);
  out += caps_.clear;
  cursorRow_ = cursorColumn_ = 0;
  for (const PlacedText& text : notice) Text(out, text, size);
}

void TerminalRenderer::Text(std::string& out, const PlacedText& text, DisplaySize size) {
  MoveTo(out, text.line, text.column);
  out += text.text;
  int next = text.column + static_cast<int>(text.text.size());
  cursorColumn_ = next < size.columns ? next : Unknown;  // see DrawCells
}

int TerminalRenderer::DrawCells(std::string& out, const CellRun& run, int first, DisplaySize size) {
  // Writing the very last cell of a terminal that scrolls on it would move
  // everything up; that cell stays as it is.
  auto scrolls = [&](int i) {
    return caps_.lastCellScrolls && run.line == size.lines - 1 && run.column + i == size.columns - 1;
  };
  if (scrolls(first)) return 1;
  int count = 1;
  while (first + count < run.Count() && run.Character(first + count) == run.Character(first) &&
         run.Attribute(first + count) == run.Attribute(first) && !scrolls(first + count)) {
    ++count;
  }
  uint8_t character = run.Character(first);
  int column = run.column + first;
  MoveTo(out, run.line, column);
  SetStyle(out, StyleOf(run.Attribute(first)));
  std::string repeated;
  bool plain = character >= 0x20 && character < 0x7F;
  if (plain && count >= 6 && caps_.repeat) repeated = caps_.repeat(static_cast<char>(character), count);
  if (!repeated.empty() && repeated.size() < static_cast<std::size_t>(count)) {
    LineDrawing(out, false);
    out += repeated;
  } else {
    count = 1;
    Glyph(out, character);
  }
  // After the last column the cursor waits to wrap; where it stands depends
  // on the terminal, so the next move is an absolute one.
  int next = column + count;
  cursorColumn_ = next < size.columns ? next : Unknown;
  return count;
}

std::string TerminalRenderer::HorizontalMove(int from, int to) const {
  if (to == from) return "";
  return to > from ? caps_.right(to - from) : caps_.left(from - to);
}

void TerminalRenderer::MoveTo(std::string& out, int row, int column) {
  if (row == cursorRow_ && column == cursorColumn_) return;
  std::string best = caps_.moveTo(row, column);
  if (cursorRow_ != Unknown && cursorColumn_ != Unknown) {
    std::string fromLineStart = caps_.carriageReturn.empty() ? "" : caps_.carriageReturn + HorizontalMove(0, column);
    std::string sideways = Shorter(HorizontalMove(cursorColumn_, column), fromLineStart);
    if (row == cursorRow_) {
      best = Shorter(best, sideways);
    } else {
      std::string vertical = row > cursorRow_ ? caps_.down(row - cursorRow_) : caps_.up(cursorRow_ - row);
      if (!vertical.empty()) best = Shorter(best, vertical + (column == cursorColumn_ ? "" : sideways));
    }
  }
  out += best;
  cursorRow_ = row;
  cursorColumn_ = column;
}

TerminalRenderer::Style TerminalRenderer::StyleOf(uint8_t attribute) const {
  CellStyle cell = StyleFor(attribute, mode_);
  Style style;
  if (mode_ != ColourMode::Monochrome) {
    style.foreground = cell.foreground;
    style.background = cell.background;
  }
  style.bold = cell.bold;
  style.blink = cell.blink;
  style.reverse = cell.reverse;
  return style;
}

void TerminalRenderer::ResetStyle(std::string& out) {
  out += caps_.resetStyle;
  style_ = Style{};
  styleKnown_ = true;
  inLineDrawing_ = false;  // the reset leaves the normal character set too
}

void TerminalRenderer::SetStyle(std::string& out, const Style& wanted) {
  if (styleKnown_ && style_ == wanted) return;
  bool dropsAnAttribute =
      (style_.bold && !wanted.bold) || (style_.blink && !wanted.blink) || (style_.reverse && !wanted.reverse);
  if (!styleKnown_ || dropsAnAttribute) {
    bool lineDrawing = inLineDrawing_;
    ResetStyle(out);
    LineDrawing(out, lineDrawing);
  }
  if (wanted.bold && !style_.bold) out += caps_.bold;
  if (wanted.blink && !style_.blink) out += caps_.blink;
  if (wanted.reverse && !style_.reverse) out += caps_.reverse;
  std::string foreground, background;
  if (wanted.foreground != style_.foreground && wanted.foreground >= 0) foreground = Colour(false, wanted.foreground);
  if (wanted.background != style_.background && wanted.background >= 0) background = Colour(true, wanted.background);
  out += Joined(foreground, background);
  style_ = wanted;
}

// A terminal colour number as the terminal's palette has it, or as the PC
// display colour it stands for (ECMA-48's 24-bit form).
std::string TerminalRenderer::Colour(bool background, int colour) const {
  if (mode_ != ColourMode::Direct) return background ? caps_.background(colour) : caps_.foreground(colour);
  uint32_t rgb = DisplayColour(colour);
  return std::string(background ? "\033[48;2;" : "\033[38;2;") + std::to_string(rgb >> 16) + ";" +
         std::to_string((rgb >> 8) & 0xFF) + ";" + std::to_string(rgb & 0xFF) + "m";
}

void TerminalRenderer::SetCursorVisible(std::string& out, bool visible) {
  if (cursorVisible_ == static_cast<int>(visible)) return;
  out += visible ? caps_.showCursor : caps_.hideCursor;
  cursorVisible_ = visible;
}

// Only where the terminal can also be given its own shape back.
void TerminalRenderer::SetCursorUnderline(std::string& out, bool underline) {
  if (!caps_.cursorShape || caps_.normalCursorShape.empty() || underline == underlineAsked_) return;
  out += underline ? caps_.cursorShape(BlinkingUnderline) : caps_.normalCursorShape;
  underlineAsked_ = underline;
}

void TerminalRenderer::LineDrawing(std::string& out, bool on) {
  if (on == inLineDrawing_) return;
  out += on ? caps_.enterLineDrawing : caps_.exitLineDrawing;
  inLineDrawing_ = on;
}

void TerminalRenderer::Glyph(std::string& out, uint8_t character) {
  if (caps_.utf8) {
    out += EncodeUtf8(Cp437ToUnicode(character));
    return;
  }
  if (char letter = LineDrawingLetter(character); letter && !caps_.enterLineDrawing.empty()) {
    for (std::size_t i = 0; i + 1 < caps_.lineDrawing.size(); i += 2) {
      if (caps_.lineDrawing[i] == letter) {
        LineDrawing(out, true);
        out += caps_.lineDrawing[i + 1];
        return;
      }
    }
  }
  LineDrawing(out, false);
  out += Cp437ToAscii(character);
}

}  // namespace qor
