// A large catalogue page for the benchmarks: table rows of other products
// with accented text, attributes and entities, and the model price page at
// the very end, so that every lookup walks the whole text.
#pragma once

#include "tests/support/sample_page.h"

#include <string>

namespace bench {

inline std::string RealisticPage(std::size_t bytes) {
    std::string page =
        "<!DOCTYPE html>\r\n<html lang=\"pt-BR\"><head><meta charset=\"utf-8\">"
        "<title>Consulta de preço</title>\r\n<style>td { padding: 2px }</style></head>\r\n<body><table>\r\n";
    const std::string row =
        "<tr class=\"linha\"><td>7891000100103</td><td>Feijão carioca 1kg &amp; "
        "Açúcar refinado</td><td align=\"right\">R$&nbsp;8,49</td></tr>\r\n";
    const std::string tail = "</table>\r\n" + prelume::test::kSamplePage;
    page.reserve(bytes);
    while (page.size() + row.size() + tail.size() <= bytes) page += row;
    page += tail;
    return page;
}

}  // namespace bench
