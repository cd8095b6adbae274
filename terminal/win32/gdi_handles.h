// Owners of the Win32 handles the window creates: a GDI object (font,
// brush, pen, bitmap) is deleted with DeleteObject, a memory device context
// with DeleteDC.
#pragma once

#include <windows.h>

#include <memory>
#include <type_traits>

namespace prelume::win32 {

struct GdiObjectDeleter {
    void operator()(HGDIOBJ object) const { DeleteObject(object); }
};
template <typename Handle>
using UniqueGdiObject = std::unique_ptr<std::remove_pointer_t<Handle>, GdiObjectDeleter>;

struct MemoryDcDeleter {
    void operator()(HDC dc) const { DeleteDC(dc); }
};
using UniqueMemoryDc = std::unique_ptr<std::remove_pointer_t<HDC>, MemoryDcDeleter>;

}  // namespace prelume::win32
