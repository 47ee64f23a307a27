// The two rules for a byte that starts a two-byte character in GBK text. They
// differ on 0x80 and 0xFF, and each has its own users:
//
// - A Text (text.h) counts every byte of 0x80 or above as the start of a
//   two-byte character: searches, splits and trims step over such a byte and
//   the one after it.
// - The GBK converter takes only 0x81 to 0xFE as a lead byte, together with the
//   byte after it whatever that is; 0x80 and 0xFF stand alone. Code that must cut
//   text where the converter's characters end (the regex subject's runs) uses it.
#pragma once

namespace velmora {

// The Text rule: 0x80 or above.
constexpr bool StartsTextPair(unsigned char byte) { return byte >= 0x80; }

// The converter's rule: 0x81 to 0xFE.
constexpr bool IsGbkLeadByte(unsigned char byte) { return byte >= 0x81 && byte <= 0xFE; }

}  // namespace velmora
