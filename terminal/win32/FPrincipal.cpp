/*
 * The window is built once in the constructor: pictures and brushes first, then the window and its
 * child controls, then fonts and sizes for the monitor's DPI, then the timer. Messages arrive in
 * static procedures that recover the THome object and pass them to its handlers. Handlers change
 * shared state such as the display text or the hover and press flags and invalidate the area
 * concerned; the paint methods later compose it off screen and copy it over. Layout constants are
 * in 96 DPI units and are scaled by dpi_ where they are used, so drawing and hit testing agree
 * after a DPI change.
 */
#include "terminal/win32/FPrincipal.h"

#include "terminal/core/display_cycle.h"
#include "terminal/core/pointer_target.h"
#include "terminal/core/window_layout.h"
#include "terminal/core/window_scaling.h"
#include "terminal/win32/bitmap_resource.h"
#include "terminal/win32/resource_ids.h"
#include "terminal/win32/utf16_text.h"

#include <commctrl.h>
#include <windowsx.h>

#include <algorithm>
#include <array>
#include <exception>

// The constructor does not set this pointer; the destructor clears it, and only if it still points
// at the object being destroyed.
THome* Home = nullptr;

namespace layout = prelume::window;
using prelume::win32::UniqueGdiObject;
using prelume::win32::UniqueMemoryDc;
using prelume::win32::Utf16FromUtf8;
using prelume::win32::Utf8FromUtf16;

namespace {

constexpr wchar_t kWindowClass[] = L"THome";
constexpr wchar_t kPanelClass[] = L"TPanel";
// Timer ids and subclass ids are separate sets of numbers, so both can be 1 without clashing.
constexpr UINT_PTR kTimeId = 1;
constexpr UINT_PTR kFieldSubclass = 1;

// A COLORREF keeps red in its lowest byte, while the 32-bit DIB pixels that DrawPicture writes
// keep blue there. Colours given to GDI go through this conversion; raw pixel values must not.
constexpr COLORREF ToColorRef(layout::Colour colour) { return RGB(colour.red, colour.green, colour.blue); }

RECT ToRect(const layout::Box& box) { return {box.x, box.y, box.Right(), box.Bottom()}; }

// A font of `spec` at `dpi`: the face asked for, or the fallback face where
// the system does not have it.
UniqueGdiObject<HFONT> MakeFont(const layout::FontSpec& spec, int dpi, BYTE pitch) {
    const int height = layout::ScaleLength(spec.pixelHeight, dpi);
    // The minus sign asks GDI for a character height; a positive value would mean the cell height,
    // leading included, and give smaller letters.
    auto create = [&](std::string_view face) {
        return UniqueGdiObject<HFONT>(CreateFontW(-height, 0, 0, 0, spec.bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE,
                                                  FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                                                  DEFAULT_QUALITY, pitch, Utf16FromUtf8(face).c_str()));
    };
    UniqueGdiObject<HFONT> font = create(spec.face);
    // CreateFontW succeeds even for a face that is not installed, and the substitute is picked
    // when the font is selected. So the font is selected into a screen DC and the name of the face
    // really in use is compared, ignoring case, with the one asked for. It is deselected again
    // before the fallback may replace and delete it.
    HDC screen = GetDC(nullptr);
    HGDIOBJ old = SelectObject(screen, font.get());
    wchar_t chosen[LF_FACESIZE] = {};
    GetTextFaceW(screen, LF_FACESIZE, chosen);
    SelectObject(screen, old);
    ReleaseDC(nullptr, screen);
    if (lstrcmpiW(chosen, Utf16FromUtf8(spec.face).c_str()) != 0) font = create(spec.fallbackFace);
    return font;
}

// The pixel density of the monitor `window` is on. GetDpiForWindow came with
// Windows 10 (1607); before it, the system's density.
int WindowDpi(HWND window) {
    using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
    // Looked up by name at run time, because a direct import would stop the program from loading
    // where user32.dll lacks the function. The static keeps the answer, null included, after the
    // first call.
    static const auto getDpiForWindow = reinterpret_cast<GetDpiForWindowFunction>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    if (getDpiForWindow) return int(getDpiForWindow(window));
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return dpi;
}

// A 32-bit top-down DIB section of `width` x `height` selected into a memory
// DC compatible with `target`.
struct Canvas {
    // The bitmap must leave the DC before it is deleted, so the destructor first selects the old
    // one back; the members then go in reverse order, bitmap before DC. `pixels` points into the
    // bitmap's own memory and is valid just as long as the Canvas. It stays null when the DIB
    // section could not be created, which callers check before drawing.
    UniqueMemoryDc dc;
    UniqueGdiObject<HBITMAP> bitmap;
    HGDIOBJ old = nullptr;
    std::uint32_t* pixels = nullptr;
    int width = 0;
    int height = 0;

    Canvas(HDC target, int w, int h) : dc(CreateCompatibleDC(target)), width(w), height(h) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = w;
        // A negative height puts the top row first in memory. With 32 bits per pixel the rows need
        // no padding, so pixel (x, y) is at index y * width + x, as DrawPicture counts on.
        info.bmiHeader.biHeight = -h;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        bitmap.reset(CreateDIBSection(dc.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
        pixels = static_cast<std::uint32_t*>(bits);
        old = SelectObject(dc.get(), bitmap.get());
    }
    ~Canvas() { SelectObject(dc.get(), old); }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;
};

void FillBox(HDC dc, const RECT& rect, layout::Colour colour) {
    UniqueGdiObject<HBRUSH> brush(CreateSolidBrush(ToColorRef(colour)));
    FillRect(dc, &rect, brush.get());
}

// The design's shape rule: with pen width p the figure lies inside the
// rectangle from (p div 2, p div 2), Width - p + 1 wide and Height - p + 1
// high; a rounded rectangle's corners are ellipses of s div 4, s the smaller
// side.
void DrawShape(HDC dc, const layout::Box& box, int pen, layout::Colour brushColour, layout::Colour penColour,
               bool rounded) {
    // An inside-frame pen wider than one pixel keeps its whole stroke within the figure's bounds
    // instead of straddling the edge.
    UniqueGdiObject<HPEN> penObject(CreatePen(PS_INSIDEFRAME, pen, ToColorRef(penColour)));
    UniqueGdiObject<HBRUSH> brush(CreateSolidBrush(ToColorRef(brushColour)));
    HGDIOBJ oldPen = SelectObject(dc, penObject.get());
    HGDIOBJ oldBrush = SelectObject(dc, brush.get());
    // For a box at (0, 0) of 100 x 40 and a pen of 3, left and top are 1, right is 1 + 100 - 3 + 1
    // = 99 and bottom is 1 + 40 - 3 + 1 = 39. Rounded corners would measure 40 / 4 = 10.
    const int left = box.x + pen / 2, top = box.y + pen / 2;
    const int right = left + box.width - pen + 1, bottom = top + box.height - pen + 1;
    if (rounded) {
        const int corner = std::min(box.width, box.height) / 4;
        RoundRect(dc, left, top, right, bottom, corner, corner);
    } else {
        Rectangle(dc, left, top, right, bottom);
    }
    // The old objects go back before the pen and brush handles above are destroyed, since GDI
    // objects should not be deleted while a DC still has them selected.
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
}

}  // namespace

// Owned here and replaced as a set by ApplyScale. The edit controls get only the handles, through
// WM_SETFONT, so a new field font has to be sent to them each time.
struct THome::Fonts {
    UniqueGdiObject<HFONT> display, field, codeField, footer;
};

// The query's view of the window: three field texts, the display text and
// an immediate redraw of the display.
class THome::QueryAdapter final : public prelume::QueryWindow {
public:
    explicit QueryAdapter(THome& home) : home_(home) {}
    std::string AddressText() const override { return FieldText(home_.edtIP); }
    std::string PortText() const override { return FieldText(home_.edtPorta); }
    std::string CodeText() const override { return FieldText(home_.edtCodigo); }
    // This stores the text and marks the panel for repainting; during a query nothing shows until
    // RedrawDisplay is called.
    void SetDisplayText(const std::string& text) override { home_.SetDisplayText(Utf16FromUtf8(text)); }
    // Painted now, and on the screen now: GDI's batch is flushed, and a wait
    // of no time for the message queue, which handles no message, lets Wine
    // send the window's pixels to the X server (it does so only when the
    // thread waits for messages, and the query keeps it from the loop).
    void RedrawDisplay() override {
        // Sends WM_PAINT straight to PanelProc without going through the message queue, and does
        // nothing if no part of the panel is invalid.
        UpdateWindow(home_.Panel1);
        GdiFlush();
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 0, QS_ALLINPUT);
    }

private:
    static std::string FieldText(HWND field) {
        // The buffer has one extra character for the terminator, and the returned count, which
        // leaves it out, trims the string. For the text "80" the buffer holds 3, the call returns
        // 2 and the string ends up with 2. An empty field gives an empty string.
        std::wstring text(std::size_t(GetWindowTextLengthW(field)) + 1, L'\0');
        text.resize(std::size_t(GetWindowTextW(field, text.data(), int(text.size()))));
        return Utf8FromUtf16(text);
    }

    THome& home_;
};

THome::THome(HINSTANCE instance)
    : instance_(instance), queryWindow_(std::make_unique<QueryAdapter>(*this)), fonts_(std::make_unique<Fonts>()) {
    // Brushes, texts and pictures are ready before a window exists, so no message handler can run
    // without them.
    silverBrush_.reset(CreateSolidBrush(ToColorRef(layout::kSilver)));
    maroonBrush_.reset(CreateSolidBrush(ToColorRef(layout::kMaroon)));
    displayText_ = Utf16FromUtf8(layout::kIdlePrompt);
    footerText_ = Utf16FromUtf8(layout::kFooterText);
    PreparePictures();

    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(PRELUME_ICON_ID));
    windowClass.hIconSm = windowClass.hIcon;
    windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512) /* IDC_ARROW */);
    windowClass.lpszClassName = kWindowClass;
    RegisterClassExW(&windowClass);
    // The copy shares the instance and the cursor; the panel needs its own procedure, because it
    // finds and paints its content differently, and no icon.
    WNDCLASSEXW panelClass = windowClass;
    panelClass.lpfnWndProc = PanelProc;
    panelClass.hIcon = panelClass.hIconSm = nullptr;
    panelClass.lpszClassName = kPanelClass;
    RegisterClassExW(&panelClass);

    // No frame and no title bar; WS_SYSMENU keeps the taskbar's close.
    window_ =
        CreateWindowExW(WS_EX_LAYERED | WS_EX_APPWINDOW, kWindowClass, Utf16FromUtf8(layout::kWindowCaption).c_str(),
                        WS_POPUP | WS_CLIPCHILDREN | WS_SYSMENU | WS_MINIMIZEBOX, 0, 0, layout::kClientWidth,
                        layout::kClientHeight, nullptr, nullptr, instance, this);
    // Every pixel of exactly the key colour is left out of the window and
    // lets mouse presses through; the rest is fully opaque.
    SetLayeredWindowAttributes(window_, ToColorRef(layout::kKeyColour), 255, LWA_COLORKEY);
    // The order matters: ApplyScale moves the controls and sends them fonts, so they must exist,
    // and PlaceOnScreen centres by the size that follows from dpi_, which ApplyScale sets. window_
    // is already filled in here, because WindowProc stores it during WM_NCCREATE.
    CreateControls();
    ApplyScale(WindowDpi(window_));
    PlaceOnScreen();
    Time = std::make_unique<prelume::win32::Win32Timer>(window_, kTimeId, UINT(layout::kTimerIntervalMs));
    Time->SetEnabled(true);
}

THome::~THome() {
    // The timer goes before the window it posts to. DestroyWindow then calls WindowProc before it
    // returns, while the members are still alive, and WM_DESTROY posts a quit message on this path
    // too. If the window was closed earlier, WM_NCDESTROY has set window_ to null and the call is
    // skipped.
    Time.reset();
    if (window_) DestroyWindow(window_);
    if (Home == this) Home = nullptr;
}

void THome::PreparePictures() {
    // Keyed-out pixels carry a zero alpha byte, which DrawPicture skips.
    background_ = layout::KeyOutBottomLeftColour(prelume::win32::LoadBitmapResource(instance_, PRELUME_BACKGROUND_ID));
    const layout::Pixels logo =
        layout::KeyOutBottomLeftColour(prelume::win32::LoadBitmapResource(instance_, PRELUME_LOGO_ID));
    // PlacePicture works relative to the control's own corner, so the origin of kImage2Box is
    // added below to get window coordinates. The logo is fitted once at 96 DPI; scaling to the
    // screen is left to DrawPicture.
    const layout::Box placed = layout::PlacePicture(logo.width, logo.height, layout::kImage2Box.width,
                                                    layout::kImage2Box.height, layout::kLogoPlacement);
    logo_ = layout::ResizeNearest(logo, placed.width, placed.height);
    logoBox_ = {layout::kImage2Box.x + placed.x, layout::kImage2Box.y + placed.y, placed.width, placed.height};
    closeGlyph_ = layout::KeyOutBottomLeftColour(prelume::win32::LoadBitmapResource(instance_, PRELUME_CLOSE_GLYPH_ID));
}

void THome::CreateControls() {
    // The controls start with no size and get their real boxes from ApplyScale. The last argument
    // reaches PanelProc in WM_NCCREATE; the edit controls receive `this` as subclass data instead.
    Panel1 = CreateWindowExW(0, kPanelClass, L"Panel1", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, window_, nullptr, instance_,
                             this);
    auto field = [&](std::string_view text, std::string_view hint) {
        HWND edit = CreateWindowExW(0, L"EDIT", Utf16FromUtf8(text).c_str(),
                                    WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_CENTER | ES_AUTOHSCROLL, 0, 0, 0, 0,
                                    window_, nullptr, instance_, nullptr);
        SendMessageW(edit, EM_SETLIMITTEXT, 0, 0);  // no limit on the text's length
        // Stored before the subclass is installed, so FieldProc finds a hint from its first
        // message on.
        hints_.emplace(edit, Utf16FromUtf8(hint));
        SetWindowSubclass(edit, FieldProc, kFieldSubclass, reinterpret_cast<DWORD_PTR>(this));
        return edit;
    };
    edtIP = field(layout::kAddressText, layout::kAddressHint);
    edtPorta = field(layout::kPortText, layout::kPortHint);
    edtCodigo = field(layout::kCodeText, layout::kCodeHint);
}

void THome::ApplyScale(int dpi) {
    // Set first, because the painters, CloseButtonRect and FooterWidth all read it. Each length
    // below is scaled from its 96 DPI constant and not from the present size, so repeated DPI
    // changes do not add up rounding errors.
    dpi_ = dpi;
    fonts_->display = MakeFont(layout::kDisplayFont, dpi, FIXED_PITCH | FF_MODERN);
    fonts_->field = MakeFont(layout::kFieldFont, dpi, VARIABLE_PITCH | FF_SWISS);
    fonts_->codeField = MakeFont(layout::kCodeFieldFont, dpi, VARIABLE_PITCH | FF_SWISS);
    fonts_->footer = MakeFont(layout::kFooterFont, dpi, VARIABLE_PITCH | FF_SWISS);
    const int width = layout::ScaleLength(layout::kClientWidth, dpi);
    const int height = layout::ScaleLength(layout::kClientHeight, dpi);
    // Only the size changes here; the position is set by PlaceOnScreen at start-up and by the
    // WM_DPICHANGED handler later.
    SetWindowPos(window_, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    auto place = [&](HWND child, const layout::Box& box) {
        const layout::Box scaled = layout::ScaleBox(box, dpi);
        SetWindowPos(child, nullptr, scaled.x, scaled.y, scaled.width, scaled.height, SWP_NOZORDER | SWP_NOACTIVATE);
    };
    place(Panel1, layout::kPanel1Box);
    place(edtIP, layout::kAddressFieldBox);
    place(edtPorta, layout::kPortFieldBox);
    place(edtCodigo, layout::kCodeFieldBox);
    for (HWND field : {edtIP, edtPorta})
        SendMessageW(field, WM_SETFONT, reinterpret_cast<WPARAM>(fonts_->field.get()), TRUE);
    // Fonts are sent before the margins are set, since an edit control can work out its margins
    // anew when it receives a font.
    SendMessageW(edtCodigo, WM_SETFONT, reinterpret_cast<WPARAM>(fonts_->codeField.get()), TRUE);
    // The text starts at the field's edges, as the Linux window's fields do.
    for (HWND field : {edtIP, edtPorta, edtCodigo})
        SendMessageW(field, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, 0);
    InvalidateRect(window_, nullptr, FALSE);
    InvalidateRect(Panel1, nullptr, FALSE);
}

void THome::PlaceOnScreen() {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    // If the monitor cannot be queried, the window stays where it was created. The work area
    // leaves out the taskbar, and its corner need not be (0, 0), so it is passed along with the
    // size.
    if (!GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTOPRIMARY), &monitor)) return;
    const RECT& work = monitor.rcWork;
    const layout::Point at = layout::CentreInArea({work.left, work.top, work.right - work.left, work.bottom - work.top},
                                                  layout::ScaleLength(layout::kClientWidth, dpi_),
                                                  layout::ScaleLength(layout::kClientHeight, dpi_));
    SetWindowPos(window_, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void THome::Show() {
    ShowWindow(window_, SW_SHOW);
    // Without a window manager nothing else activates the window, and its
    // fields would never get the keyboard.
    SetForegroundWindow(window_);
    // Paints at once, without waiting for the message loop to reach WM_PAINT.
    UpdateWindow(window_);
}

bool THome::TranslateTab(const MSG& message) {
    // Anything else is left to the caller, including a Tab sent to a window other than the three
    // fields; a true result means the key has been used up.
    if (message.message != WM_KEYDOWN || message.wParam != VK_TAB) return false;
    const std::array<HWND, 3> order{edtIP, edtPorta, edtCodigo};
    const auto at = std::find(order.begin(), order.end(), message.hwnd);
    if (at == order.end()) return false;
    // The top bit of the key state means "held down", which makes the signed value negative.
    const bool back = GetKeyState(VK_SHIFT) < 0;
    const std::size_t index = std::size_t(at - order.begin());
    // Going back adds size - 1 instead of subtracting 1, so the unsigned index cannot wrap below
    // zero. Shift+Tab in the first field gives (0 + 2) % 3 = 2, the last; Tab in the last gives (2
    // + 1) % 3 = 0.
    HWND next = order[(index + (back ? order.size() - 1 : 1)) % order.size()];
    SetFocus(next);
    // Entering a field from the keyboard selects its text.
    SendMessageW(next, EM_SETSEL, 0, -1);
    return true;
}

void THome::SetDisplayText(std::wstring text) {
    // An unchanged text costs no repaint, so callers may set it as often as they like.
    if (text == displayText_) return;
    displayText_ = std::move(text);
    InvalidateRect(Panel1, nullptr, FALSE);
}

void THome::edtCodigoKeyPress(HWND, wchar_t& key) {
    // The character is passed as a converted copy, so `key` returns to FieldProc unchanged. When
    // the key press leads to a query, it runs inside this call, and the field receives the
    // character after it has finished.
    layout::CodeFieldKeyPress(char16_t(key), *Time, [this] { ConsultarPreco(); });
}

// Only queues the quit message; the window stays until the object is destroyed or the window is
// closed.
void THome::SpeedButton1Click(HWND) { PostQuitMessage(0); }

// A press on either picture moves the window: the window system's own move,
// begun as if the press had been on a title bar.
void THome::Image1MouseDown(HWND, UINT, WPARAM, int, int) {
    // The system's move loop captures the mouse itself, so any capture held here is given up
    // first. SendMessageW returns when the move has ended.
    ReleaseCapture();
    SendMessageW(window_, WM_NCLBUTTONDOWN, HTCAPTION, 0);
}

void THome::TimeTimer(HWND) {
    layout::TimerTick(*Time, [this](std::string_view text) { SetDisplayText(Utf16FromUtf8(text)); });
}

// The `prelume::` prefix is needed: inside the class the plain name would find this method and not
// the free function.
void THome::ConsultarPreco() { prelume::ConsultarPreco(*queryWindow_, querySettings); }

RECT THome::CloseButtonRect() const { return ToRect(layout::ScaleBox(layout::kCloseButtonBox, dpi_)); }

// Measured on a screen DC because mouse handling needs the width too, when no paint DC exists.
// Paint and OnMouseDown both call this, so the label's clickable width matches the drawn one.
int THome::FooterWidth() const {
    HDC screen = GetDC(nullptr);
    HGDIOBJ old = SelectObject(screen, fonts_->footer.get());
    RECT measured{0, 0, 0, 0};
    DrawTextW(screen, footerText_.c_str(), int(footerText_.size()), &measured, DT_CALCRECT | DT_SINGLELINE);
    SelectObject(screen, old);
    ReleaseDC(nullptr, screen);
    return int(measured.right - measured.left);
}

void THome::DrawPicture(HDC dc, const layout::Pixels& picture, const layout::Box& logicalBox, const layout::Box& clip) {
    if (picture.argb.empty()) return;
    // The pixels are written directly below, so drawing that GDI still holds in its batch has to
    // land first, or it could cover the picture afterwards.
    GdiFlush();
    DIBSECTION section{};
    // GetObjectW fills a whole DIBSECTION only for a DIB section. Another kind of bitmap gives a
    // smaller count and has no pixel memory to write to, so nothing is drawn.
    if (GetObjectW(GetCurrentObject(dc, OBJ_BITMAP), sizeof section, &section) != sizeof section) return;
    auto* target = static_cast<std::uint32_t*>(section.dsBm.bmBits);
    const int width = section.dsBm.bmWidth, height = section.dsBm.bmHeight;
    // The whole window scales uniformly, the pictures with it: each device
    // pixel shows the picture pixel under it, whole rows and columns kept.
    const layout::Box dest = layout::ScaleBox(logicalBox, dpi_);
    const layout::Box limit = layout::ScaleBox(clip, dpi_);
    // The loops cover what the picture, its clip box and the canvas share, which keeps every write
    // inside the bitmap. A picture scaled to no width or height leaves them empty, so the
    // divisions below do not run with zero.
    const int left = std::max({dest.x, limit.x, 0}), right = std::min({dest.Right(), limit.Right(), width});
    const int top = std::max({dest.y, limit.y, 0}), bottom = std::min({dest.Bottom(), limit.Bottom(), height});
    for (int y = top; y < bottom; ++y) {
        // Maps a device row back to a picture row, rounding down. A picture 20 high shown 30 high
        // sends rows 0, 1, 2 and 3 to 0, 0, 1 and 2, and the last, 29, to 29 * 20 / 30 = 19. The
        // 64-bit product avoids overflow.
        const int sy = int(std::int64_t(y - dest.y) * picture.height / dest.height);
        for (int x = left; x < right; ++x) {
            const int sx = int(std::int64_t(x - dest.x) * picture.width / dest.width);
            const std::uint32_t pixel = picture.At(sx, sy);
            // Any non-zero alpha counts as opaque: the pixel is copied with its top byte cleared,
            // not blended. Blending with the key colour would give shades that are no longer
            // exactly that colour and so would show as a fringe.
            if (pixel >> 24) target[std::size_t(y) * std::size_t(width) + std::size_t(x)] = pixel & 0xffffffu;
        }
    }
}

void THome::Paint(HDC target, const RECT& dirty) {
    const int width = layout::ScaleLength(layout::kClientWidth, dpi_);
    const int height = layout::ScaleLength(layout::kClientHeight, dpi_);
    Canvas canvas(target, width, height);
    // Without a canvas nothing is drawn; BeginPaint has already validated the area, so no endless
    // run of WM_PAINT follows.
    if (!canvas.pixels) return;
    HDC dc = canvas.dc.get();
    // From the bottom up, in creation order: the key colour, Image1, Shape2,
    // SpeedButton1, Image2, Label1.
    FillBox(dc, RECT{0, 0, width, height}, layout::kKeyColour);
    const layout::Box backgroundPlaced =
        layout::PlacePicture(background_.width, background_.height, layout::kImage1Box.width, layout::kImage1Box.height,
                             layout::kBackgroundPlacement);
    // Where the picture is keyed out, the key colour filled in before it remains, and that is what
    // gives the window its outline.
    DrawPicture(dc, background_,
                {layout::kImage1Box.x + backgroundPlaced.x, layout::kImage1Box.y + backgroundPlaced.y,
                 backgroundPlaced.width, backgroundPlaced.height},
                layout::kImage1Box);
    DrawShape(dc, layout::ScaleBox(layout::kShape2Box, dpi_), layout::ScaleLength(layout::kShapePen, dpi_),
              layout::kSilver, layout::kSilver, true);

    const RECT button = CloseButtonRect();
    if (pressed_ || hovered_) {
        // Toolbar-style feedback: a light plate on hover, a darker sunken one
        // while held down.
        FillBox(dc, button, pressed_ ? layout::Colour{168, 168, 168} : layout::Colour{232, 232, 232});
        UniqueGdiObject<HBRUSH> frame(CreateSolidBrush(pressed_ ? RGB(96, 96, 96) : RGB(150, 150, 150)));
        FrameRect(dc, &button, frame.get());
    }
    // Centred in 96 DPI units, since DrawPicture does the scaling. In a button 30 wide a glyph of
    // 16 starts at (30 - 16) / 2 = 7, and at 8 while pressed, a small nudge to the right.
    const layout::Box glyphBox{
        layout::kCloseButtonBox.x + (layout::kCloseButtonBox.width - closeGlyph_.width) / 2 + (pressed_ ? 1 : 0),
        layout::kCloseButtonBox.y + (layout::kCloseButtonBox.height - closeGlyph_.height) / 2, closeGlyph_.width,
        closeGlyph_.height};
    DrawPicture(dc, closeGlyph_, glyphBox, layout::kCloseButtonBox);
    DrawPicture(dc, logo_, logoBox_, layout::kImage2Box);

    HGDIOBJ oldFont = SelectObject(dc, fonts_->footer.get());
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    const int footerTop = layout::ScaleLength(layout::kFooterTop, dpi_);
    RECT footer{layout::ScaleLength(layout::kFooterLeft, dpi_), footerTop,
                layout::ScaleLength(layout::kFooterLeft, dpi_) + FooterWidth(),
                layout::ScaleLength(layout::kFooterTop + layout::kFooterHeight, dpi_)};
    DrawTextW(dc, footerText_.c_str(), int(footerText_.size()), &footer, DT_LEFT | DT_TOP | DT_SINGLELINE);
    // The font belongs to fonts_ and outlives this canvas, so it is taken out of the DC before the
    // DC is deleted.
    SelectObject(dc, oldFont);

    // Canvas and window share coordinates, so the dirty rectangle serves as source and
    // destination. The scene is composed in full but copied in one step, which avoids flicker.
    BitBlt(target, dirty.left, dirty.top, dirty.right - dirty.left, dirty.bottom - dirty.top, dc, dirty.left, dirty.top,
           SRCCOPY);
}

void THome::PaintPanel(HWND panel, HDC target) {
    RECT client;
    GetClientRect(panel, &client);
    Canvas canvas(target, client.right, client.bottom);
    if (!canvas.pixels) return;
    HDC dc = canvas.dc.get();
    // Shape1 fills the panel; the display's text is drawn straight onto it.
    DrawShape(dc, layout::ScaleBox(layout::kShape1Box, dpi_), layout::ScaleLength(layout::kShapePen, dpi_),
              layout::kDisplayBlue, layout::kBlack, false);
    const layout::Box area = layout::ScaleBox(layout::kDisplayBox, dpi_);
    HGDIOBJ oldFont = SelectObject(dc, fonts_->display.get());
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, ToColorRef(layout::kWhite));
    // Lines break at CR LF and wrap at the last space that fits; the block is
    // centred vertically, cut equally at both ends when it is too high.
    const UINT format = DT_CENTER | DT_WORDBREAK | DT_EXPANDTABS;
    // DT_CALCRECT draws nothing: it wraps the text to the width given here and returns the height
    // of the block.
    RECT measured{area.x, 0, area.Right(), 0};
    const int blockHeight =
        DrawTextW(dc, displayText_.c_str(), int(displayText_.size()), &measured, format | DT_CALCRECT);
    // With an area 100 high, a block of 60 starts 20 below its top; a block of 140 starts 20 above
    // it and loses 20 at each end.
    const int top = area.y + (area.height - blockHeight) / 2;
    // The text call below uses DT_NOCLIP, so this region is what keeps an oversized block inside
    // the display area.
    IntersectClipRect(dc, area.x, area.y, area.Right(), area.Bottom());
    RECT text{area.x, top, area.Right(), top + blockHeight};
    DrawTextW(dc, displayText_.c_str(), int(displayText_.size()), &text, format | DT_NOCLIP);
    SelectClipRgn(dc, nullptr);
    SelectObject(dc, oldFont);
    BitBlt(target, 0, 0, client.right, client.bottom, dc, 0, 0, SRCCOPY);
}

void THome::OnMouseDown(UINT button, WPARAM shift, int x, int y) {
    const layout::DrawnControl control = layout::TopmostDrawnControl(x, y, dpi_, FooterWidth());
    if (control == layout::DrawnControl::kCloseButton) {
        // Other buttons are swallowed on the close button, so they neither press it nor move the
        // window.
        if (button != WM_LBUTTONDOWN) return;
        pressed_ = true;
        // With the mouse captured, a release outside the window is still delivered here, so
        // pressed_ cannot stay set.
        SetCapture(window_);
        const RECT rect = CloseButtonRect();
        InvalidateRect(window_, &rect, FALSE);
        return;
    }
    if (layout::PressMovesWindow(control)) Image1MouseDown(window_, button, shift, x, y);
}

void THome::OnMouseMove(int x, int y) {
    const RECT rect = CloseButtonRect();
    const bool over = PtInRect(&rect, POINT{x, y});
    // A leave request is used up by one WM_MOUSELEAVE, so it is made again on each entry. Without
    // it, a pointer going straight from the button out of the window would leave the button
    // highlighted, as no further move message arrives.
    if (over && !hovered_) {
        TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, window_, 0};
        TrackMouseEvent(&track);
    }
    if (over != hovered_) {
        hovered_ = over;
        InvalidateRect(window_, &rect, FALSE);
    }
}

void THome::OnLeftButtonUp(int x, int y) {
    if (!pressed_) return;
    // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED at once; that handler would
    // otherwise treat the press as cancelled. Releasing away from the button ends the press
    // without a click.
    pressed_ = false;
    ReleaseCapture();
    const RECT rect = CloseButtonRect();
    InvalidateRect(window_, &rect, FALSE);
    if (PtInRect(&rect, POINT{x, y})) SpeedButton1Click(window_);
}

void THome::ReportFailure(const char* what) {
    // The box runs its own message loop, so painting and timer ticks go on while it is open, and
    // this call returns once it is dismissed.
    MessageBoxW(window_, Utf16FromUtf8(what).c_str(), Utf16FromUtf8(layout::kApplicationTitle).c_str(),
                MB_ICONERROR | MB_OK);
}

LRESULT THome::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_PAINT: {
            PAINTSTRUCT paint;
            HDC dc = BeginPaint(window_, &paint);
            Paint(dc, paint.rcPaint);
            EndPaint(window_, &paint);
            return 0;
        }
        // Reports the background as erased, because Paint covers every pixel; a real erase would
        // flash first.
        case WM_ERASEBKGND: return 1;
        case WM_CTLCOLOREDIT: {
            auto* field = reinterpret_cast<HWND>(lParam);
            auto* dc = reinterpret_cast<HDC>(wParam);
            const bool code = field == edtCodigo;
            SetTextColor(dc, ToColorRef(layout::kWhite));
            // This colour lies behind the characters and the returned brush fills the rest of the
            // field, so the two must match. The brushes stay owned by THome and must live as long
            // as the fields.
            SetBkColor(dc, ToColorRef(code ? layout::kMaroon : layout::kSilver));
            return reinterpret_cast<LRESULT>(code ? maroonBrush_.get() : silverBrush_.get());
        }
        case WM_ACTIVATE:
            // The focused field is remembered on deactivation and gets the focus back with its
            // selection untouched. IsChild rejects a remembered window that is not part of this
            // one. Returning 0 keeps DefWindowProcW from giving the focus to the main window
            // itself.
            if (LOWORD(wParam) == WA_INACTIVE) {
                lastFocus_ = GetFocus();
            } else if (lastFocus_ && IsChild(window_, lastFocus_)) {
                SetFocus(lastFocus_);
            } else {
                // The first control in tab order that takes the focus, entered
                // as by the keyboard: its text selected.
                SetFocus(edtIP);
                SendMessageW(edtIP, EM_SETSEL, 0, -1);
            }
            return 0;
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN: OnMouseDown(message, wParam, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)); return 0;
        case WM_MOUSEMOVE: OnMouseMove(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)); return 0;
        case WM_MOUSELEAVE:
            if (hovered_) {
                hovered_ = false;
                const RECT rect = CloseButtonRect();
                InvalidateRect(window_, &rect, FALSE);
            }
            return 0;
        case WM_LBUTTONUP: OnLeftButtonUp(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)); return 0;
        case WM_CAPTURECHANGED:
            // Something else took the capture during a press, so the press is dropped without a
            // click.
            if (pressed_ && reinterpret_cast<HWND>(lParam) != window_) {
                pressed_ = false;
                const RECT rect = CloseButtonRect();
                InvalidateRect(window_, &rect, FALSE);
            }
            return 0;
        case WM_TIMER:
            // Time is null until the end of the constructor and again during destruction. A tick
            // already in the queue can also arrive after the timer is stopped, hence the check
            // that it is enabled.
            if (Time && wParam == Time->Id() && Time->Enabled()) TimeTimer(window_);
            return 0;
        case WM_DPICHANGED: {
            // Scaled again from the layout it has; the window system's suggested
            // corner, our own size.
            const auto* suggested = reinterpret_cast<const RECT*>(lParam);
            ApplyScale(HIWORD(wParam));
            SetWindowPos(window_, nullptr, suggested->left, suggested->top, 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
        case WM_DESTROY:
            // Closing the window (from the taskbar) ends the program as the close button does.
            PostQuitMessage(0);
            return 0;
        default: return DefWindowProcW(window_, message, wParam, lParam);
    }
}

// The panel only paints. Other messages get default handling, mouse presses included, so a press
// on the display does not move the window.
LRESULT THome::HandlePanelMessage(HWND panel, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_PAINT: {
            PAINTSTRUCT paint;
            HDC dc = BeginPaint(panel, &paint);
            PaintPanel(panel, dc);
            EndPaint(panel, &paint);
            return 0;
        }
        case WM_ERASEBKGND: return 1;
        default: return DefWindowProcW(panel, message, wParam, lParam);
    }
}

LRESULT CALLBACK THome::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* home = static_cast<THome*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        // Stored now, because handlers use window_ for messages that arrive before CreateWindowExW
        // returns.
        home->window_ = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(home));
    }
    auto* home = reinterpret_cast<THome*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // Some messages come before WM_NCCREATE, when no object is attached yet.
    if (!home) return DefWindowProcW(window, message, wParam, lParam);
    // The last message a window gets: the link is cut both ways, so no later message reaches the
    // object and the destructor does not destroy the window again.
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        home->window_ = nullptr;
        return DefWindowProcW(window, message, wParam, lParam);
    }
    // A failure never crosses the window system's frames: it is shown, and
    // the next event is handled.
    try {
        return home->HandleMessage(message, wParam, lParam);
    } catch (const std::exception& failure) {
        home->ReportFailure(failure.what());
    } catch (...) {
        home->ReportFailure("Falha desconhecida.");
    }
    return 0;
}

// Works like WindowProc, but the handle is passed on to the handler, since Panel1 is not assigned
// until CreateWindowExW returns.
LRESULT CALLBACK THome::PanelProc(HWND panel, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE)
        SetWindowLongPtrW(panel, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
    auto* home = reinterpret_cast<THome*>(GetWindowLongPtrW(panel, GWLP_USERDATA));
    if (!home) return DefWindowProcW(panel, message, wParam, lParam);
    try {
        return home->HandlePanelMessage(panel, message, wParam, lParam);
    } catch (const std::exception& failure) {
        home->ReportFailure(failure.what());
    } catch (...) {
        home->ReportFailure("Falha desconhecida.");
    }
    return 0;
}

// The fields: an empty field without the focus shows its hint in grey,
// centred as its text would be (the edit control's own cue banner is not
// centred under Wine); in the code field each typed character goes to
// edtCodigoKeyPress before the field handles it.
LRESULT CALLBACK THome::FieldProc(HWND field, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data) {
    auto* home = reinterpret_cast<THome*>(data);
    // Once the field has text or the focus, the edit control paints itself.
    if (message == WM_PAINT && GetWindowTextLengthW(field) == 0 && GetFocus() != field) {
        PAINTSTRUCT paint;
        // BeginPaint also validates the field; returning without it would bring WM_PAINT back
        // again and again.
        HDC dc = BeginPaint(field, &paint);
        RECT client;
        GetClientRect(field, &client);
        const bool code = field == home->edtCodigo;
        FillRect(dc, &client, code ? home->maroonBrush_.get() : home->silverBrush_.get());
        HGDIOBJ oldFont = SelectObject(dc, code ? home->fonts_->codeField.get() : home->fonts_->field.get());
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, ToColorRef(layout::kHintGrey));
        const std::wstring& hint = home->hints_[field];
        DrawTextW(dc, hint.c_str(), int(hint.size()), &client, DT_CENTER | DT_TOP | DT_SINGLELINE | DT_NOPREFIX);
        SelectObject(dc, oldFont);
        EndPaint(field, &paint);
        return 0;
    }
    // Gaining or losing the focus decides whether the hint shows, so the whole field is repainted.
    // The message still goes on to the edit control.
    if (message == WM_SETFOCUS || message == WM_KILLFOCUS) InvalidateRect(field, nullptr, TRUE);
    if (message == WM_CHAR && field == home->edtCodigo) {
        auto key = wchar_t(wParam);
        // The field's messages do not pass through WindowProc, so its catch blocks do not cover
        // them and failures are stopped here. After one is reported, the character still reaches
        // the field.
        try {
            home->edtCodigoKeyPress(field, key);
        } catch (const std::exception& failure) {
            home->ReportFailure(failure.what());
        } catch (...) {
            home->ReportFailure("Falha desconhecida.");
        }
        wParam = WPARAM(key);
    }
    return DefSubclassProc(field, message, wParam, lParam);
}
