// Text between the UTF-8 the machine uses and the wide characters of Windows, and the
// program's own folder.
#include "win32/win32_text.h"

#include <algorithm>
#include <cwchar>

#include "win32/win32_host_state.h"

// Both conversions pass -1 as the length, so the terminator is converted and counted too: outBytes
// must leave room for it, and be at least 1 because a failure writes out[0].
bool Utf8FromWide(const wchar_t* wide, char* out, int outBytes) {
    int length = WideCharToMultiByte(CP_UTF8, 0, wide, -1, out, outBytes, nullptr, nullptr);
    if (length == 0) {
        out[0] = '\0';
        return false;
    }
    return true;
}

std::wstring WideFromUtf8(const char* utf8, int maxChars) {
    std::wstring wide(static_cast<size_t>(maxChars) + 1, L'\0');
    int length = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, wide.data(), maxChars + 1);
    // With maxChars 600 the buffer holds 601 characters, the last for the terminator. Longer text
    // makes the call return 0, so it is measured, converted whole and then cut.
    if (length == 0) {
        // Too long: as much as fits.
        int needed = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
        std::wstring all(static_cast<size_t>(needed > 0 ? needed : 1), L'\0');
        MultiByteToWideChar(CP_UTF8, 0, utf8, -1, all.data(), needed);
        wide.assign(all.c_str(), std::min<size_t>(std::wcslen(all.c_str()), maxChars));
        return wide;
    }
    wide.resize(std::wcslen(wide.c_str()));
    return wide;
}

std::wstring ProgramFolder() {
    wchar_t path[HOST_WIDE_PATH_CHARS] = {};
    DWORD length = GetModuleFileNameW(nullptr, path, HOST_WIDE_PATH_CHARS);
    // A path that does not fit returns the buffer's full size; a cut path would name a wrong
    // folder.
    if (length == 0 || length >= HOST_WIDE_PATH_CHARS) {
        return std::wstring();
    }
    wchar_t* cut = std::wcsrchr(path, L'\\');
    if (cut != nullptr) {
        *cut = L'\0';
    }
    return path;
}
