// Status codes shared by the host and the library.
//
// HRESULT is 32 bits wide on every platform, so that E_FAIL (0x80004005) is a
// negative value: a negative status is a failure.
#pragma once

#include <cstdint>

typedef std::int32_t HRESULT;

#ifndef S_OK
constexpr HRESULT S_OK = 0;
#endif
#ifndef E_FAIL
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
#endif

static_assert(E_FAIL < 0, "E_FAIL must be negative");
