// The suite's keyless transform of user names and passwords: the users table
// keeps both only in this form, and the login compares transformed texts.
#pragma once

#include <QString>

#include <cstdint>
#include <string>
#include <string_view>

namespace operator_access {

// Eight "0"/"1" digits, most significant bit first: 65 gives "01000001".
std::string codeToBits(uint8_t code);

// The unsigned number spelled by at most 32 "0"/"1" digits, most significant first.
uint32_t bitsToValue(std::string_view bits);

// Four "0"/"1" digits as one letter: "0000" is 'A', "0001" 'B', ... "1111" 'P'.
char fourBitsToLetter(std::string_view bits);

// Each byte as two letters "A" to "P": its high four bits, then its low four.
std::string bytesToLetters(std::string_view bytes);

// Two letters "A" to "P" per input byte. The length counts modulo 256 and so
// does the number of bits: 32 bytes (or any multiple of 32) give the empty
// text, and a longer input gives the result of its first (length modulo 32)
// bytes. No case mapping: callers upper-case first. Pure; never fails.
std::string passwordTransform(std::string_view bytes);

// The same over the Windows-1252 bytes of `text`. Text typed into the program
// holds only characters that have such a byte, because the edit boxes refuse
// any other; a text that still holds one is refused with std::invalid_argument
// rather than transformed with a substitute byte, which could match another
// user's stored password.
std::string passwordTransform(const QString& text);

} // namespace operator_access
