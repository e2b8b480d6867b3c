// The value texts: every number the pages show goes through one of these.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// "0x%.8x": "0x", then the value in hexadecimal with uppercase digits, at least 8 of them.
// 16-bit and 8-bit fields are widened without sign first.
std::string Hex8(uint32_t value);
// Hex8's text written into text, reusing the room it has: a filler that adds many rows
// formats each row's values into the same few strings instead of a new one per value.
void SetHex8(std::string& text, uint32_t value);
// A 64-bit value of a PE32+ image (the dump tool's reading of one): "0x" and its 16
// hexadecimal digits, uppercase, written into text as SetHex8 writes.
void SetHex16(std::string& text, uint64_t value);
std::string Hex16(uint64_t value);
// "0x%.4x" of a 16-bit value (the import hint): "0x" and always four digits, written
// into text as SetHex8 writes.
void SetHex4(std::string& text, uint16_t value);
// "0x%.8p": a 32-bit value shown exactly as Hex8 shows it.
std::string Pointer8(uint32_t value);
// "%s": a name from the file through the ANSI code page, with nothing added.
std::string NameText(std::string_view bytes);
// "0x%.8x<%s>": the value as Hex8 shows it, then the text in angle brackets.
std::string Hex8WithText(uint32_t value, std::string_view text);
