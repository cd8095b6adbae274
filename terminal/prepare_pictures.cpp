// prepare-pictures ASSETS_DIR OUTPUT.cpp: a build step. Reads the window's
// pictures from terminal/assets/, brings them into the form the window
// draws at 96 DPI by the very rules the window used to apply at start-up
// (picture.h), and writes them as constant data for prepared_pictures.h.
#include "terminal/picture.h"
#include "terminal/picture_layout.h"

#include <QImage>
#include <QImageReader>
#include <QString>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

int Fail(const std::string& message) {
    std::fprintf(stderr, "prepare-pictures: %s\n", message.c_str());
    return 1;
}

QImage Read(const QString& path) {
    QImageReader reader(path);
    return reader.read();
}

// The pixels as one string literal, split into lines; every byte as an
// escape, so no byte is mistaken for the digits of the escape before it.
void WritePixels(std::ofstream& out, const char* name, const QImage& image) {
    out << "alignas(16) const char " << name << "[] =\n";
    static const char kHex[] = "0123456789abcdef";
    const auto* bytes = image.constBits();
    const qsizetype size = image.sizeInBytes();
    std::string line;
    for (qsizetype i = 0; i < size; ++i) {
        if (i % 32 == 0) line = "    \"";
        line += "\\x";
        line += kHex[bytes[i] >> 4];
        line += kHex[bytes[i] & 15];
        if (i % 32 == 31 || i + 1 == size) out << line << "\"\n";
    }
    out << "    ;\n\n";
}

void WriteDescription(std::ofstream& out, const char* name, const char* pixels, const QImage& image) {
    out << "const PreparedPicture " << name << " = {reinterpret_cast<const uchar*>(" << pixels << "), " << image.width()
        << ", " << image.height() << ", " << image.bytesPerLine() << ", QImage::Format(" << int(image.format())
        << ")};\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: prepare-pictures ASSETS_DIR OUTPUT.cpp\n");
        return 2;
    }
    const QString assets = QString::fromLocal8Bit(argv[1]) + QLatin1Char('/');
    struct Picture {
        const char* file;
        const char* pixels;
        const char* description;
        QImage image;
    };
    Picture pictures[] = {
        {"background.bmp", "kBackgroundPixels", "kPreparedBackground", {}},
        {"logo.bmp", "kLogoPixels", "kPreparedLogo", {}},
        {"close.bmp", "kCloseGlyphPixels", "kPreparedCloseGlyph", {}},
        {"icon.ico", "kIconPixels", "kPreparedIcon", {}},
    };
    for (Picture& picture : pictures) {
        picture.image = Read(assets + QLatin1String(picture.file));
        if (picture.image.isNull()) return Fail(std::string("cannot read ") + argv[1] + "/" + picture.file);
    }
    using prelume::KeyOutBottomLeftColour;
    using prelume::PlacePicture;
    using prelume::ResizeNearest;
    QImage& background = pictures[0].image;
    background = KeyOutBottomLeftColour(background);
    background = ResizeNearest(
        background,
        PlacePicture(background.size(), prelume::kBackgroundBox.size(), prelume::kBackgroundPlacement).size());
    QImage& logo = pictures[1].image;
    const QRect logoRect = PlacePicture(logo.size(), prelume::kLogoBox.size(), prelume::kLogoPlacement);
    logo = ResizeNearest(KeyOutBottomLeftColour(logo), logoRect.size());
    // The window places the stored, shrunk logo by the same rule: it must
    // land where the original did.
    if (PlacePicture(logo.size(), prelume::kLogoBox.size(), prelume::kLogoPlacement) != logoRect)
        return Fail("the shrunk logo would be placed elsewhere than the original");
    pictures[2].image = KeyOutBottomLeftColour(pictures[2].image);

    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << "// Made by prepare-pictures from terminal/assets/ at build time.\n"
           "#include \"terminal/prepared_pictures.h\"\n\n"
           "namespace prelume {\n\nnamespace {\n\n";
    for (const Picture& picture : pictures) WritePixels(out, picture.pixels, picture.image);
    out << "}  // namespace\n\n";
    for (const Picture& picture : pictures) WriteDescription(out, picture.description, picture.pixels, picture.image);
    out << "\n}  // namespace prelume\n";
    out.close();
    if (!out) return Fail(std::string("cannot write ") + argv[2]);
    return 0;
}
