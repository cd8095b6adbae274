// The price query: three field texts in, one display text out, by one HTTP
// exchange with the price server. It knows the window only through
// QueryWindow, so the terminal, the headless probe and the tests all run this
// very code.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace prelume {

// What the query uses of the window, and nothing more. Texts are UTF-8.
class QueryWindow {
public:
    virtual ~QueryWindow() = default;
    virtual std::string AddressText() const = 0;  // edtIP, read once at the start
    virtual std::string PortText() const = 0;     // edtPorta, read once at the start
    virtual std::string CodeText() const = 0;     // edtCodigo, read at the start and for the not-found message
    virtual void SetDisplayText(const std::string& text) = 0;  // caption of lblVisor
    virtual void RedrawDisplay() = 0;                          // paint lblVisor now, handling no other event
};

struct QuerySettings {
    // Bound of each wait: resolving, connecting, sending, and each gap in the
    // response data (an idle gap, not a total).
    std::chrono::milliseconds timeout{60000};
    // Decimal separator of the number test; empty means the user's regional
    // setting, read from the C locale (the program calls setlocale(LC_ALL, "")).
    std::string decimalSeparator;
    // When set, given the first price exactly as the page gave it, once a page
    // was read, before the number test: prelume-query tries the other
    // separator on it instead of asking the server again.
    std::function<void(const std::string& preco1)> firstPriceRead;
};

inline constexpr std::string_view kEmptyFieldsText = "Preencha todos os campos!";
inline constexpr std::string_view kProgressText = "Consultando...";
inline constexpr std::string_view kErrorText = "Erro ao consultar!";

// Runs one query against `window`. Returns normally in every case but one:
// when the HTTP client itself cannot be set up, the failure propagates and
// the display keeps the progress text.
void ConsultarPreco(QueryWindow& window, const QuerySettings& settings = {});

}  // namespace prelume
