// The terminal window's layout at 96 DPI, as plain numbers: the client
// size, each control's box, the colours, the fonts, the texts the window
// starts with and the timer's interval. The Qt window and the Win32 window
// are both built from these, so the two cannot drift apart.
#pragma once

#include <cstdint>
#include <string_view>

namespace prelume::window {

// A control's box in its parent's client area, in pixels at 96 DPI.
struct Box {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    constexpr int Right() const { return x + width; }  // one past the last column
    constexpr int Bottom() const { return y + height; }
    constexpr bool Contains(int px, int py) const { return px >= x && px < Right() && py >= y && py < Bottom(); }
    friend constexpr bool operator==(const Box&, const Box&) = default;
};

// A colour as red, green, blue.
struct Colour {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;

    constexpr std::uint32_t Rgb() const { return std::uint32_t(red) << 16 | std::uint32_t(green) << 8 | blue; }
    friend constexpr bool operator==(const Colour&, const Colour&) = default;
};

inline constexpr int kClientWidth = 377;
inline constexpr int kClientHeight = 442;
inline constexpr int kDesignDpi = 96;

inline constexpr Colour kKeyColour{0, 128, 128};  // teal: the see-through colour
inline constexpr Colour kSilver{192, 192, 192};
inline constexpr Colour kMaroon{128, 0, 0};
inline constexpr Colour kDisplayBlue{0, 128, 192};
inline constexpr Colour kBlack{0, 0, 0};
inline constexpr Colour kWhite{255, 255, 255};
inline constexpr Colour kHintGrey{160, 160, 160};

// The window's own controls, in creation order (later ones lie above).
inline constexpr Box kImage1Box{0, 0, kClientWidth, kClientHeight};  // the background picture
inline constexpr Box kShape2Box{120, 269, 137, 98};                  // the silver plate behind the fields
inline constexpr Box kCloseButtonBox{309, 392, 32, 32};              // SpeedButton1
inline constexpr Box kImage2Box{45, 8, 69, 33};                      // the logo
inline constexpr int kFooterLeft = 91;                               // Label1: its width follows its text
inline constexpr int kFooterTop = 423;
inline constexpr int kFooterHeight = 12;
inline constexpr Box kPanel1Box{36, 62, 308, 190};  // holds the display
// In Panel1's client area.
inline constexpr Box kShape1Box{0, 0, 308, 190};
inline constexpr int kDisplayMargin = 3;
inline constexpr Box kDisplayBox{kDisplayMargin, kDisplayMargin, 308 - 2 * kDisplayMargin, 190 - 2 * kDisplayMargin};
// The fields, above every drawn control.
inline constexpr Box kAddressFieldBox{128, 276, 121, 23};
inline constexpr Box kPortFieldBox{128, 304, 121, 23};
inline constexpr Box kCodeFieldBox{120, 331, 137, 23};

// Pen width of both shapes.
inline constexpr int kShapePen = 1;

// Fonts: faces asked for first, then the metric-compatible Liberation faces
// (fonts-liberation2) where those are missing. Heights are character heights.
struct FontSpec {
    std::string_view face;
    std::string_view fallbackFace;
    int pixelHeight = 0;
    bool bold = false;
};
inline constexpr FontSpec kDisplayFont{"Courier New", "Liberation Mono", 19, true};
inline constexpr FontSpec kFieldFont{"Segoe UI", "Liberation Sans", 16, false};
inline constexpr FontSpec kCodeFieldFont{"Segoe UI", "Liberation Sans", 16, true};
inline constexpr FontSpec kFooterFont{"Segoe UI", "Liberation Sans", 9, false};
inline constexpr FontSpec kWindowFont{"Segoe UI", "Liberation Sans", 12, false};

// Texts, in UTF-8.
inline constexpr std::string_view kWindowCaption = "Home";
inline constexpr std::string_view kApplicationTitle = "Prelume";
inline constexpr std::string_view kIdlePrompt = "Informe um produto...";
inline constexpr std::string_view kFooterText = "Prelume · Terminal de consulta de preços";
inline constexpr std::string_view kAddressText = "127.0.0.1";
inline constexpr std::string_view kAddressHint = "127.0.0.1";
inline constexpr std::string_view kPortText = "8080";
inline constexpr std::string_view kPortHint = "8080";
inline constexpr std::string_view kCodeText = "";
inline constexpr std::string_view kCodeHint = "7899567248924";

// The timer that puts the idle prompt back after a query.
inline constexpr int kTimerIntervalMs = 4000;

}  // namespace prelume::window
