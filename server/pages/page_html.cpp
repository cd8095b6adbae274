#include "server/pages/page_html.h"

#include "common/price_page.h"

namespace prelume::server {

std::string ProductPage(const PageFields& f) {
    std::string page;
    page.reserve(256 + f.codigo.size() + f.descricao.size() + f.label1.size() + f.label2.size());
    page += "<html>\r\n<body>\r\n";
    AppendPageField(page, kLabelCodigo, f.codigo);
    AppendPageField(page, kLabelDescricao, f.descricao);
    AppendPageField(page, kLabelLabel1, f.label1);
    AppendPageField(page, kLabelPreco1, f.preco1);
    AppendPageField(page, kLabelLabel2, f.label2);
    AppendPageField(page, kLabelPreco2, f.preco2);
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
