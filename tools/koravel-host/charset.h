// charset.h - the character sets koravel-host converts between.
//
// Input arrives in UTF-8 (or already in Windows-1252) and goes to the module
// in Windows-1252; message text comes back in the host character set and is
// shown in UTF-8. Plain functions over code points and bytes; no state.
#ifndef KORAVEL_HOST_CHARSET_H
#define KORAVEL_HOST_CHARSET_H

#include <cstdint>
#include <string>

namespace khost {

// The Windows-1252 byte for a Unicode code point, or -1 when it has none.
// C1 controls (U+0080 to U+009F) have none.
int cp1252FromUnicode(uint32_t cp);

// The code point of a Windows-1252 byte, or 0 for the five unassigned bytes
// (0x81, 0x8D, 0x8F, 0x90, 0x9D).
uint32_t cp1252ToUnicode(uint8_t byte);

// Appends the UTF-8 form of cp to out.
void utf8Append(std::string &out, uint32_t cp);

// The code point that a byte of the host character set stands for in message
// text: the inverse of the module's substitution where that is one to one,
// the lower-case letter where capitals were folded onto it, and 0 for bytes
// the substitution never produces (control bytes among them).
uint32_t hostByteToUnicode(uint8_t byte);

// Whether the module's substitution drops the Windows-1252 character byte
// (or writes a full stop for it) because the host character set lacks it:
// ² ³ ¹ µ ± ÷ © ® ™ § ‰ † ‡ ¨ ¯ · ¸ ¾ Þ þ Ž ž. Control bytes, the
// unassigned bytes, the ellipsis (which the module reads as "...") and the
// bullet (a list marker) are not counted among them.
bool hostSetLacks(uint8_t byte);

// Bytes of the host character set that open the in-text control sequences.
constexpr uint8_t kHostCommand = 0x11;  // opens a host command
constexpr uint8_t kHostMode = 0x0F;     // opens a host mode switch
constexpr uint8_t kAddrOpen = 0x1E;     // an address begins
constexpr uint8_t kAddrClose = 0x1F;    // an address ends

}  // namespace khost

#endif
