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

void usage(std::ostream& out) {
    out << "usage: make-artwork OUTDIR\n"
           "Draws background.bmp, logo.bmp, close.bmp and icon.ico into OUTDIR\n"
           "(created if missing). The output is the same on every run.\n";
}

bool writeFile(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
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
        usage(std::cout);
        return 0;
    }
    if (argc != 2) {
        usage(std::cerr);
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error) {
        std::cerr << "make-artwork: cannot create " << dir.string() << ": " << error.message() << '\n';
        return 1;
    }
    const bool ok = writeFile(dir / "background.bmp", encodeBmp32(drawBackground().premultiplied())) &&
                    writeFile(dir / "logo.bmp", encodeBmp24(drawLogo().premultiplied())) &&
                    writeFile(dir / "close.bmp", encodeBmp32(drawCloseGlyph().premultiplied())) &&
                    writeFile(dir / "icon.ico", encodeIcon(drawIcon().straight()));
    return ok ? 0 : 1;
}
