#include "tools/query/program_io.h"

#include <windows.h>
// after windows.h, which it needs
#include <shellapi.h>

#include <climits>

namespace prelume {

namespace {

std::string ToUtf8(const wchar_t* text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) return {};
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    out.pop_back();  // the terminating NUL
    return out;
}

// A console shows UTF-16 text (WriteConsoleW); a pipe or a file gets the
// UTF-8 bytes unchanged, CR LF inside the display text included.
bool Write(DWORD which, std::string_view text) {
    const HANDLE handle = GetStdHandle(which);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
    if (text.size() > INT_MAX) return false;
    DWORD mode = 0;
    if (GetConsoleMode(handle, &mode)) {
        const int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
        std::wstring wide(static_cast<std::size_t>(units), L'\0');
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), units);
        DWORD written = 0;
        return WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr) &&
               written == wide.size();
    }
    while (!text.empty()) {
        DWORD written = 0;
        if (!WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr)) return false;
        text.remove_prefix(written);
    }
    return true;
}

}  // namespace

// Windows hands a program its command line as UTF-16; the char arguments of
// main are in the ANSI code page and lose what it cannot hold ("Pão" under
// a code page without 'ã').
std::vector<std::string> ProgramArguments(int, char**) {
    int count = 0;
    LPWSTR* const arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> out;
    if (arguments == nullptr) return out;
    for (int i = 1; i < count; ++i) out.push_back(ToUtf8(arguments[i]));
    LocalFree(arguments);
    return out;
}

bool WriteOutput(std::string_view text) { return Write(STD_OUTPUT_HANDLE, text); }

void WriteError(std::string_view text) { Write(STD_ERROR_HANDLE, text); }

}  // namespace prelume
