// Simple message boxes of the product: the warning box. Every text may be a message reference
// ("#n" or "#n:catalogue", catalogue "mvlezdcl" by default) resolved through the message
// catalogues; a long message is wrapped into lines of about 55 characters.
#pragma once

#include <cstdarg>
#include <string>

extern "C" {
// The native box with the warning icon and the formatted message; caption null: "#100".
void mvl_vdclwarning(const char* caption, const char* format, va_list args);
void mvl_dclwarning(const char* caption, const char* format, ...);
}

// The text of a message reference, or the text itself when it is none or names no message.
std::string mvl_dcl_resolve(const char* text);
// Breaks a message of more than 55 characters without line breaks into lines: with n = length /
// (length / 55 + 1), the first blank among the n characters from each multiple of n becomes a
// line break.
std::string mvl_dcl_wrap(std::string text);
