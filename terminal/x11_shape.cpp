/*
 * Gives a window its bounding shape through the X SHAPE extension, one X rectangle for each given
 * one. A build without that support returns false, and ApplyColourKey then falls back on a Qt
 * mask.
 */
#include "terminal/x11_shape.h"

#include <QGuiApplication>

#ifdef PRELUME_HAVE_X11_SHAPE
#include <QtGui/qguiapplication_platform.h>

#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#endif

namespace prelume {

bool SetX11WindowShape(QWindow* window, const std::vector<QRect>& deviceRects) {
#ifdef PRELUME_HAVE_X11_SHAPE
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->display()) return false;
    Display* display = x11->display();
    int eventBase = 0, errorBase = 0;
    if (!XShapeQueryExtension(display, &eventBase, &errorBase)) return false;
    std::vector<XRectangle> rects;
    rects.reserve(deviceRects.size());
    for (const QRect& r : deviceRects)
        rects.push_back({short(r.x()), short(r.y()), static_cast<unsigned short>(r.width()),
                         static_cast<unsigned short>(r.height())});
    // YXBanded promises the server rectangles sorted by row and then from the left, the order
    // UnkeyedRuns makes them in.
    XShapeCombineRectangles(display, static_cast<::Window>(window->winId()), ShapeBounding, 0, 0, rects.data(),
                            int(rects.size()), ShapeSet, YXBanded);
    // Xlib buffers requests; the flush sends this one now.
    XFlush(display);
    return true;
#else
    (void)window;
    (void)deviceRects;
    return false;
#endif
}

}  // namespace prelume
