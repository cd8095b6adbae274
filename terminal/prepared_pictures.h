// The window's four pictures as it draws them at 96 DPI, made at build time
// from terminal/assets/ by prepare_pictures.cpp: keyed out
// (KeyOutBottomLeftColour), the logo already shrunk into its box, in the
// pixel layout of QImage, and compiled in as constant data. The window
// paints straight from that data; nothing is decoded, converted or copied
// at start-up. Other scales than 96 DPI are drawn from these pixels by the
// painter, as before.
#pragma once

#include <QImage>

namespace prelume {

struct PreparedPicture {
    const uchar* pixels;
    int width;
    int height;
    qsizetype bytesPerLine;
    QImage::Format format;
};

extern const PreparedPicture kPreparedBackground;  // background.bmp, keyed
extern const PreparedPicture kPreparedLogo;        // logo.bmp, keyed and fitted to kLogoBox
extern const PreparedPicture kPreparedCloseGlyph;  // close.bmp, keyed
extern const PreparedPicture kPreparedIcon;        // icon.ico, as read

// A read-only image over the compiled-in pixels, without a copy.
inline QImage ImageOf(const PreparedPicture& picture) {
    return QImage(picture.pixels, picture.width, picture.height, picture.bytesPerLine, picture.format);
}

}  // namespace prelume
