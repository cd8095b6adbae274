#include "lookup/price_query.h"

#include "common/price_page.h"
#include "lookup/http_exchange.h"
#include "lookup/page_body_reader.h"
#include "lookup/positive_number.h"
#include "lookup/request_url.h"

namespace prelume {

namespace {

constexpr std::string_view kLabelsRead[] = {kLabelDescricao, kLabelLabel1, kLabelPreco1, kLabelLabel2, kLabelPreco2};

// What the page says about the product, or the not-found message, from the
// page's fields (RemoverTags, then ExtrairCampo for each of kLabelsRead).
std::string FinalText(QueryWindow& window, const std::vector<std::string>& fields, const QuerySettings& settings) {
    const std::string& descricao = fields[0];
    const std::string& label1 = fields[1];
    const std::string& preco1 = fields[2];
    const std::string& label2 = fields[3];
    const std::string& preco2 = fields[4];
    if (settings.firstPriceRead) settings.firstPriceRead(preco1);

    const std::string separator =
        settings.decimalSeparator.empty() ? LocaleDecimalSeparator() : settings.decimalSeparator;
    if (!IsPositiveNumber(preco1, separator)) {
        return "O produto " + window.CodeText() + " não foi encontrado!";
    }
    return descricao + "\r\n\r\n" + label1 + ": R$ " + preco1 + "\r\n" + label2 + ": R$ " + preco2;
}

}  // namespace

void ConsultarPreco(QueryWindow& window, const QuerySettings& settings) {
    const std::string address = window.AddressText();
    const std::string port = window.PortText();
    const std::string code = window.CodeText();
    if (address.empty() || port.empty() || code.empty()) {
        window.SetDisplayText(std::string(kEmptyFieldsText));
        return;
    }

    window.SetDisplayText(std::string(kProgressText));
    window.RedrawDisplay();

    const std::string url = ComposeRequestUrl(address, port, code);
    HttpClient client;  // its set-up failure goes to the caller
    try {
        // The page is read as it arrives where it can be (PageBodyReader).
        PageBodyReader page(kLabelsRead);
        HttpResponse response = client.Get(url, settings.timeout, &page);
        window.SetDisplayText(FinalText(window, page.Fields(std::move(response)), settings));
    } catch (...) {
        window.SetDisplayText(std::string(kErrorText));
    }
}

}  // namespace prelume
