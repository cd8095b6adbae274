// make-artwork: draws the terminal's pictures into a directory.

#include "tools/artwork/bitmap_file.h"
#include "tools/artwork/pictures.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

namespace {

using namespace prelume::artwork;

void Usage(std::ostream& out) {
    out << "usage: make-artwork OUTDIR\n"
           "Draws background.bmp, logo.bmp, close.bmp and icon.ico into OUTDIR\n"
           "(created if missing). The output is the same on every run.\n";
}

bool WriteFile(const std::filesystem::path& path, const Bytes& bytes) {
    // Binary mode stops Windows from turning each byte 10 into CR LF, which would corrupt the
    // pictures.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing before the test flushes buffered bytes, so a late write error still shows in the
    // stream state. A failed open ends up in the same test.
    out.close();
    if (!out) {
        std::cerr << "make-artwork: cannot write " << path.string() << '\n';
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        Usage(std::cout);
        return 0;
    }
    if (argc != 2) {
        Usage(std::cerr);
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::error_code error;
    // A directory that already exists is no error here.
    std::filesystem::create_directories(dir, error);
    if (error) {
        std::cerr << "make-artwork: cannot create " << dir.string() << ": " << error.message() << '\n';
        return 1;
    }
    // The chain stops at the first failure and leaves the files written before it in place. The
    // icon takes straight alpha, as EncodeIcon expects, while the bitmaps store premultiplied
    // colours.
    const bool ok = WriteFile(dir / "background.bmp", EncodeBmp32(DrawBackground().Premultiplied())) &&
                    WriteFile(dir / "logo.bmp", EncodeBmp24(DrawLogo().Premultiplied())) &&
                    WriteFile(dir / "close.bmp", EncodeBmp32(DrawCloseGlyph().Premultiplied())) &&
                    WriteFile(dir / "icon.ico", EncodeIcon(DrawIcon().Straight()));
    return ok ? 0 : 1;
}
