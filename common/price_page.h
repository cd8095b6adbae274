// The price page as both sides see it: the labels that open its field lines
// and the way the server writes one field. The server writes its pages with
// these and the terminal reads them with the same labels, so the two cannot
// drift apart.
#pragma once

#include <string>
#include <string_view>

namespace prelume {

inline constexpr std::string_view kLabelCodigo = "Codigo de barras:";
inline constexpr std::string_view kLabelDescricao = "Descricao:";
inline constexpr std::string_view kLabelLabel1 = "Label1:";
inline constexpr std::string_view kLabelPreco1 = "Preco1:";
inline constexpr std::string_view kLabelLabel2 = "Label2:";
inline constexpr std::string_view kLabelPreco2 = "Preco2:";

// The labels of the price page, in page order.
inline constexpr std::string_view kPageLabels[] = {
    kLabelCodigo, kLabelDescricao, kLabelLabel1, kLabelPreco1, kLabelLabel2, kLabelPreco2,
};

// One field on a source line of its own: "<b>LABEL</b> VALUE<br>" and CR LF.
// The reader drops the tags and splits lines at CR and LF only, so `value`
// must hold no line break, '<' or '>'.
inline void AppendPageField(std::string& page, std::string_view label, std::string_view value) {
    page += "<b>";
    page += label;
    page += "</b> ";
    page += value;
    page += "<br>\r\n";
}

}  // namespace prelume
