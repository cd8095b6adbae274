#include "lookup/price_query.h"

#include "common/price_page.h"
#include "lookup/http_exchange.h"
#include "lookup/page_reader.h"
#include "lookup/positive_number.h"
#include "lookup/request_url.h"
#include "lookup/response_text.h"

namespace prelume {

namespace {

// What the page says about the product, or the not-found message.
std::string FinalText(QueryWindow& window, const std::string& page, const QuerySettings& settings) {
    const std::string text = RemoverTags(page);
    const std::string descricao = ExtrairCampo(text, kLabelDescricao);
    const std::string label1 = ExtrairCampo(text, kLabelLabel1);
    const std::string preco1 = ExtrairCampo(text, kLabelPreco1);
    const std::string label2 = ExtrairCampo(text, kLabelLabel2);
    const std::string preco2 = ExtrairCampo(text, kLabelPreco2);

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
        const std::string page = ResponseText(client.Get(url, settings.timeout));
        window.SetDisplayText(FinalText(window, page, settings));
    } catch (...) {
        window.SetDisplayText(std::string(kErrorText));
    }
}

}  // namespace prelume
