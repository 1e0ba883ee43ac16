// Text between the machine's UTF-8 and the wide characters of Windows, and the program's folder.
#pragma once

#include <string>

// As many characters as a message box shows of a message from the machine.
constexpr int MESSAGE_TEXT_CHARS = 600;

// UTF-8 into a fixed buffer; false (and an empty buffer) when it does not fit.
bool Utf8FromWide(const wchar_t* wide, char* out, int outBytes);
// UTF-8 to wide text of at most maxChars characters.
std::wstring WideFromUtf8(const char* utf8, int maxChars);
// The folder of the running program (without the last backslash), or empty.
std::wstring ProgramFolder();

// The portable files hold paths as UTF-16 strings, which on Windows are the wide characters.
inline const wchar_t* Wide(const std::u16string& text) {
    return reinterpret_cast<const wchar_t*>(text.c_str());
}
inline std::u16string U16(const wchar_t* text) {
    return std::u16string(reinterpret_cast<const char16_t*>(text));
}
