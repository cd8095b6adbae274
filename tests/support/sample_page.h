// The model price page that a server writes for the demo product, and the
// text the terminal shows for it where the decimal separator is ','.
#pragma once

#include <string>

namespace prelume::test {

inline const std::string kSamplePage =
    "<html>\r\n<body>\r\n"
    "<b>Codigo de barras:</b> 7899567248924<br>\r\n"
    "<b>Descricao:</b> ARROZ TIPO 1 5KG<br>\r\n"
    "<b>Label1:</b> Varejo<br>\r\n"
    "<b>Preco1:</b> 24,90<br>\r\n"
    "<b>Label2:</b> Atacado<br>\r\n"
    "<b>Preco2:</b> 22,50<br>\r\n"
    "</body>\r\n</html>\r\n";

inline const std::string kSampleProductText = "ARROZ TIPO 1 5KG\r\n\r\nVarejo: R$ 24,90\r\nAtacado: R$ 22,50";

}  // namespace prelume::test
