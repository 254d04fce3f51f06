// Reader of the host's compiled message file: opens the file, indexes it and returns the text of
// a message by module id and message number. One file is open at a time (module-wide state);
// every problem goes to the caller's error handler as "XMFLIB :%2d <text>".
//
// File layout: the message data is the file's last part, followed by a 7-byte trailer (data
// length, 32-bit, and a 3-byte signature). Data: a 200-byte header (texts of 83, 21, 21 and 9
// bytes, format word 1, values H0..H15), the character table at H1, the module table at H7
// (H6 entries: message count 16-bit, first block 32-bit) followed by the block table (H9 entries:
// flags 16-bit, length 16-bit, offset 32-bit). H8 messages per block; H14 limit in bytes of
// loaded blocks (-1: none). Numbers of the header and tables are low byte first. A block is a
// run of records at even offsets, each an 8-byte head (number: 15 bits high byte first, kind,
// length high byte first, three bytes) and its text; kinds 7 and 9 are plain, all others are
// scrambled. Block flags: 0x0002 in use, 0x8000 keep across memory flushes.
//
// The signature and the byte transforms, fixed here:
//   - the 3 signature bytes, each passed through xmf_signature_byte, read "XMF";
//   - a scrambled text byte at position i (from 0, after the head) is the plain byte exclusive-or
//     xmf_scramble_key(i); unscrambling applies the same once.
//
// Every header, table and record value is checked against the file and the block before use; a
// file that does not hold together gives error 15 (or the error of the step) and the empty text.
// The default error handler prints the text and returns.
#pragma once

#include <cstddef>
#include <cstdint>

typedef void (*XmfErrorHandler)(const char* text);

constexpr char kXmfSignature[4] = "XMF";
constexpr uint8_t xmf_signature_byte(uint8_t b) { return static_cast<uint8_t>(b ^ 0x5A); }
constexpr uint8_t xmf_scramble_key(size_t i) { return static_cast<uint8_t>(0x3B + 13 * i); }

extern "C" {

// Opens and indexes the file (null handler: the default one). The check value (exclusive or of
// the 32-bit words of the data's first 512 bytes), or -1 on failure.
int32_t xmf_open(const char* fileName, XmfErrorHandler handler);
// The text of message number of module id (valid until its block is freed), its length (bytes;
// characters for 16-bit texts) in *length when given. Null for number 0; the empty text for -1
// and after every error.
const char* xmf_get_message(int moduleId, int number, int* length);
// Releases every block and table and closes the file; nothing when no file is open.
void xmf_close(void);
// Formats error number with its arguments and passes it to the handler.
void xmf_error(int number, ...);
// Prints the text followed by two line feeds.
void xmf_default_error_handler(const char* text);
// Byte order of the numbers read: 0 the platform's (the default), 1 high byte first, 2 low byte
// first, as if the platform had that order. Takes effect with the next xmf_open; answers 1, or 0
// for another value.
int xmf_set_byte_order(int order);

}  // extern "C"
