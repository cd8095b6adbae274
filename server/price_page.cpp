#include "server/price_page.h"

#include "common/price_page.h"
#include "server/money.h"

namespace prelume::server {

std::string ProductPage(const Product& p, char decimalSeparator) {
    std::string page;
    page.reserve(256 + p.description.size() + p.label1.size() + p.label2.size());
    page += "<html>\r\n<body>\r\n";
    AppendPageField(page, kLabelCodigo, p.barcode);
    AppendPageField(page, kLabelDescricao, p.description);
    AppendPageField(page, kLabelLabel1, p.label1);
    AppendPageField(page, kLabelPreco1, FormatPrice(p.price1Cents, decimalSeparator));
    AppendPageField(page, kLabelLabel2, p.label2);
    AppendPageField(page, kLabelPreco2, p.price2Cents ? FormatPrice(*p.price2Cents, decimalSeparator) : "");
    page += "</body>\r\n</html>\r\n";
    return page;
}

const std::string& NotFoundPage() {
    static const std::string page = "<html>\r\n<body>\r\nProduto não encontrado.<br>\r\n</body>\r\n</html>\r\n";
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
