// Key codes: every key the program reacts to is one 16-bit code.
//
//   32..254           a character key, its code page 437 byte
//   0x0100..0x0122    Esc, Enter, Backspace, Tab, keypad * (PrtSc), Home, Up, PgUp,
//                     keypad minus, Left, Right, keypad plus, End, Down, PgDn, Ins, Del,
//                     Shift-Esc, Shift-Enter, Shift-Backspace, Shift-Tab, Shift-keypad minus,
//                     Shift-keypad plus, Ctrl-Esc, Ctrl-Enter, Ctrl-Backspace, Ctrl-PrtSc,
//                     Ctrl-Home, Ctrl-PgUp, Ctrl-Left, Ctrl-Right, Ctrl-End, Ctrl-PgDn,
//                     Shift-Space, Ctrl-Space
//   0x0200 + c        Ctrl with a letter or sign (c upper case: Ctrl-A is 0x0241)
//   0x0400 + c        Alt with a letter, digit, minus or equals (c upper case)
//   0x0801..0x080C    F1..F12; Ctrl 0x0A01.., Alt 0x0C01.., Shift 0x0E01..
#pragma once
#include <cstdint>

namespace rt {

using KeyCode = std::uint16_t;

namespace key {
inline constexpr KeyCode None = 0;
inline constexpr KeyCode Esc = 0x0100;
inline constexpr KeyCode Enter = 0x0101;
inline constexpr KeyCode Backspace = 0x0102;
inline constexpr KeyCode Tab = 0x0103;
inline constexpr KeyCode PadStar = 0x0104;  // keypad * (PrtSc)
inline constexpr KeyCode Home = 0x0105;
inline constexpr KeyCode Up = 0x0106;
inline constexpr KeyCode PgUp = 0x0107;
inline constexpr KeyCode PadMinus = 0x0108;
inline constexpr KeyCode Left = 0x0109;
inline constexpr KeyCode Right = 0x010A;
inline constexpr KeyCode PadPlus = 0x010B;
inline constexpr KeyCode End = 0x010C;
inline constexpr KeyCode Down = 0x010D;
inline constexpr KeyCode PgDn = 0x010E;
inline constexpr KeyCode Ins = 0x010F;
inline constexpr KeyCode Del = 0x0110;
inline constexpr KeyCode ShiftEsc = 0x0111;
inline constexpr KeyCode ShiftEnter = 0x0112;
inline constexpr KeyCode ShiftBackspace = 0x0113;
inline constexpr KeyCode ShiftTab = 0x0114;
inline constexpr KeyCode ShiftPadMinus = 0x0115;
inline constexpr KeyCode ShiftPadPlus = 0x0116;
inline constexpr KeyCode CtrlEsc = 0x0117;
inline constexpr KeyCode CtrlEnter = 0x0118;
inline constexpr KeyCode CtrlBackspace = 0x0119;
inline constexpr KeyCode CtrlPrtSc = 0x011A;
inline constexpr KeyCode CtrlHome = 0x011B;
inline constexpr KeyCode CtrlPgUp = 0x011C;
inline constexpr KeyCode CtrlLeft = 0x011D;
inline constexpr KeyCode CtrlRight = 0x011E;
inline constexpr KeyCode CtrlEnd = 0x011F;
inline constexpr KeyCode CtrlPgDn = 0x0120;
inline constexpr KeyCode ShiftSpace = 0x0121;
inline constexpr KeyCode CtrlSpace = 0x0122;

constexpr KeyCode ctrl(char c) { return static_cast<KeyCode>(0x0200 + c); }
constexpr KeyCode alt(char c) { return static_cast<KeyCode>(0x0400 + c); }
constexpr KeyCode F(int n) { return static_cast<KeyCode>(0x0800 + n); }
constexpr KeyCode ctrlF(int n) { return static_cast<KeyCode>(0x0A00 + n); }
constexpr KeyCode altF(int n) { return static_cast<KeyCode>(0x0C00 + n); }
constexpr KeyCode shiftF(int n) { return static_cast<KeyCode>(0x0E00 + n); }

inline constexpr KeyCode F1 = F(1);
inline constexpr KeyCode F2 = F(2);
inline constexpr KeyCode F5 = F(5);
inline constexpr KeyCode F10 = F(10);
inline constexpr KeyCode ShiftF1 = shiftF(1);

constexpr bool isCharacter(KeyCode k) { return k >= 32 && k <= 254; }
}  // namespace key

}  // namespace rt
