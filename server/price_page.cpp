#include "price_page.h"

#include "money.h"

namespace prelume::server {

namespace {

void AddField(std::string& page, std::string_view label, std::string_view value) {
    page += "<b>";
    page += label;
    page += "</b> ";
    page += value;
    page += "<br>\r\n";
}

}  // namespace

std::string ProductPage(const Product& p, char decimal_separator) {
    std::string page;
    page.reserve(256 + p.description.size() + p.label1.size() + p.label2.size());
    page += "<html>\r\n<body>\r\n";
    AddField(page, "Codigo de barras:", p.barcode);
    AddField(page, "Descricao:", p.description);
    AddField(page, "Label1:", p.label1);
    AddField(page, "Preco1:", FormatPrice(p.price1_cents, decimal_separator));
    AddField(page, "Label2:", p.label2);
    AddField(page, "Preco2:", p.price2_cents ? FormatPrice(*p.price2_cents, decimal_separator) : "");
    page += "</body>\r\n</html>\r\n";
    return page;
}

const std::string& NotFoundPage() {
    static const std::string page =
        "<html>\r\n<body>\r\nProduto n\xC3\xA3o encontrado.<br>\r\n</body>\r\n</html>\r\n";
    return page;
}

std::string StatusPage(int status, std::string_view reason) {
    std::string page = "<html>\r\n<body>\r\n";
    page += std::to_string(status);
    page += ' ';
    page += reason;
    page += "<br>\r\n</body>\r\n</html>\r\n";
    return page;
}

}  // namespace prelume::server
