// The terminal window on Windows: a layered popup window THome whose
// key-coloured pixels the window system leaves out, with the display, the
// three fields and the close button. A thin view: the layout, the texts and
// the handlers' display cycle come from terminal/core/, the query from
// lookup/.
#pragma once

#include "lookup/price_query.h"
#include "terminal/core/picture_rules.h"
#include "terminal/win32/gdi_handles.h"
#include "terminal/win32/win32_timer.h"

#include <windows.h>

#include <map>
#include <memory>
#include <string>

class THome {
public:
    // Creates the window hidden, placed and scaled for its screen; its
    // timer is running from here on.
    explicit THome(HINSTANCE instance);
    ~THome();
    THome(const THome&) = delete;
    THome& operator=(const THome&) = delete;

    HWND Handle() const { return window_; }
    void Show();
    // Handles Tab and Shift+Tab among the fields; true when `message` was one.
    bool TranslateTab(const MSG& message);

    // Child windows, in creation order; the drawn controls (Image1, Shape2,
    // SpeedButton1, Image2, Label1, Shape1, lblVisor) are painted by the
    // window and by Panel1.
    HWND Panel1 = nullptr;
    HWND edtIP = nullptr;
    HWND edtPorta = nullptr;
    HWND edtCodigo = nullptr;
    std::unique_ptr<prelume::win32::Win32Timer> Time;

    // What the query runs with; the product keeps the defaults.
    prelume::QuerySettings querySettings;

    // Handlers.
    void edtCodigoKeyPress(HWND sender, wchar_t& key);
    void SpeedButton1Click(HWND sender);
    void Image1MouseDown(HWND sender, UINT button, WPARAM shift, int x, int y);
    void TimeTimer(HWND sender);

    // The price query, through the three fields and the display.
    void ConsultarPreco();

    // The display's text, as lblVisor shows it.
    const std::wstring& DisplayText() const { return displayText_; }
    void SetDisplayText(std::wstring text);

private:
    class QueryAdapter;
    struct Fonts;

    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK PanelProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK FieldProc(HWND field, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                      DWORD_PTR data);
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT HandlePanelMessage(HWND panel, UINT message, WPARAM wParam, LPARAM lParam);

    void CreateControls();
    void PreparePictures();
    // Sizes, places and sets the fonts of everything for `dpi`.
    void ApplyScale(int dpi);
    void PlaceOnScreen();
    void Paint(HDC target, const RECT& dirty);
    void PaintPanel(HWND panel, HDC target);
    void DrawPicture(HDC dc, const prelume::window::Pixels& picture, const prelume::window::Box& logicalBox,
                     const prelume::window::Box& clip);
    void OnMouseDown(UINT button, WPARAM shift, int x, int y);
    void OnMouseMove(int x, int y);
    void OnLeftButtonUp(int x, int y);
    RECT CloseButtonRect() const;
    int FooterWidth() const;
    // Shows a failure that escaped a handler in the standard error box.
    void ReportFailure(const char* what);

    HINSTANCE instance_;
    HWND window_ = nullptr;
    int dpi_ = 96;
    std::unique_ptr<QueryAdapter> queryWindow_;
    std::unique_ptr<Fonts> fonts_;
    prelume::win32::UniqueGdiObject<HBRUSH> silverBrush_;
    prelume::win32::UniqueGdiObject<HBRUSH> maroonBrush_;
    // The pictures at 96 DPI, keyed, the logo already fitted to its box.
    prelume::window::Pixels background_;
    prelume::window::Pixels logo_;
    prelume::window::Box logoBox_;
    prelume::window::Pixels closeGlyph_;
    std::wstring displayText_;
    std::wstring footerText_;
    std::map<HWND, std::wstring> hints_;
    HWND lastFocus_ = nullptr;
    bool hovered_ = false;
    bool pressed_ = false;
};

// The one terminal window, created at start-up.
extern THome* Home;
