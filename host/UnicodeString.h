// The host's string type; UTF-8 text inside.
#pragma once

#include "HostExport.h"

#include <string>

class ZELHOST_API ZelUnicodeString {
public:
    ZelUnicodeString() = default;
    ZelUnicodeString(const char* iUtf8) : mText(iUtf8 ? iUtf8 : "") {}
    ZelUnicodeString(std::string iUtf8) : mText(std::move(iUtf8)) {}

    /// The text as a narrow, zero-terminated string; valid while the string lives.
    const char* CastToCharPtr() const noexcept { return mText.c_str(); }
    /// The text converted to a narrow string (UTF-8, as stored).
    std::string ConvertToChar() const { return mText; }

    int GetLength() const noexcept { return static_cast<int>(mText.size()); }

private:
    std::string mText;
};
