#include "server/catalogue/demo_catalogue.h"

#include "server/product/shop_time.h"

namespace prelume::server {

namespace {

struct DemoRow {
    const char* barcode;
    const char* description;
    std::int64_t varejoCents;
    std::int64_t atacadoCents;
};

// EAN-13 codes with valid check digits; the first is the terminal's field hint.
constexpr DemoRow kRows[] = {
    {"7899567248924", "ARROZ TIPO 1 5KG", 2490, 2250},
    {"7891234510372", "FEIJÃO CARIOCA TIPO 1 1KG", 899, 819},
    {"7891234510747", "FEIJÃO PRETO TIPO 1 1KG", 949, 869},
    {"7891234511119", "AÇÚCAR REFINADO 1KG", 479, 439},
    {"7891234511485", "CAFÉ TORRADO E MOÍDO 500G", 1890, 1749},
    {"7891234511850", "ÓLEO DE SOJA 900ML", 749, 689},
    {"7891234512222", "SAL REFINADO IODADO 1KG", 299, 259},
    {"7891234512598", "FARINHA DE TRIGO 1KG", 569, 519},
    {"7891234512963", "FARINHA DE MANDIOCA 500G", 649, 589},
    {"7891234513335", "MACARRÃO ESPAGUETE 500G", 459, 419},
    {"7891234513700", "MOLHO DE TOMATE 340G", 279, 249},
    {"7891234514073", "LEITE UHT INTEGRAL 1L", 549, 499},
    {"7891234514448", "LEITE CONDENSADO 395G", 699, 639},
    {"7891234514813", "CREME DE LEITE 200G", 379, 339},
    {"7891234515186", "MANTEIGA COM SAL 200G", 1249, 1149},
    {"7891234515551", "MARGARINA CREMOSA 500G", 899, 829},
    {"7891234515926", "QUEIJO MUÇARELA FATIADO 150G", 989, 909},
    {"7891234516299", "PRESUNTO COZIDO FATIADO 200G", 849, 779},
    {"7891234516664", "PÃO DE FORMA TRADICIONAL 500G", 899, 829},
    {"7891234517036", "BISCOITO CREAM CRACKER 400G", 549, 499},
    {"7891234517401", "BISCOITO RECHEADO CHOCOLATE 130G", 299, 269},
    {"7891234517777", "ACHOCOLATADO EM PÓ 400G", 849, 779},
    {"7891234518149", "AVEIA EM FLOCOS 250G", 529, 479},
    {"7891234518514", "FUBÁ MIMOSO 1KG", 489, 439},
    {"7891234518880", "GOIABADA CASCÃO 300G", 699, 639},
    {"7891234519252", "DOCE DE LEITE 400G", 1099, 999},
    {"7891234519627", "REFRIGERANTE COLA 2L", 989, 899},
    {"7891234519993", "GUARANÁ 2L", 799, 729},
    {"7891234520364", "SUCO DE LARANJA INTEGRAL 1L", 1199, 1099},
    {"7891234520739", "ÁGUA MINERAL SEM GÁS 1,5L", 299, 249},
    {"7891234521101", "CERVEJA PILSEN LATA 350ML", 399, 359},
    {"7891234521477", "OVOS BRANCOS GRANDES 12 UN", 1290, 1190},
    {"7891234521842", "FRANGO CONGELADO KG", 1399, 1299},
    {"7891234522214", "LINGUIÇA TOSCANA KG", 2290, 2090},
    {"7891234522580", "CARNE MOÍDA PATINHO KG", 4490, 4190},
    {"7891234522955", "BANANA PRATA KG", 699, 629},
    {"7891234523327", "TOMATE KG", 899, 819},
    {"7891234523693", "BATATA INGLESA KG", 549, 499},
    {"7891234524065", "CEBOLA KG", 499, 449},
    {"7891234524430", "ALHO 200G", 749, 679},
    {"7891234524805", "DETERGENTE LÍQUIDO 500ML", 249, 219},
    {"7891234525178", "SABÃO EM PÓ 1KG", 1499, 1379},
    {"7891234525543", "AMACIANTE DE ROUPAS 2L", 1390, 1279},
    {"7891234525918", "ÁGUA SANITÁRIA 1L", 449, 399},
    {"7891234526281", "ESPONJA DE LOUÇA 3 UN", 499, 449},
    {"7891234526656", "PAPEL HIGIÊNICO FOLHA DUPLA 12 ROLOS", 2190, 1990},
    {"7891234527028", "SABONETE EM BARRA 85G", 249, 219},
    {"7891234527394", "CREME DENTAL 90G", 449, 399},
    {"7891234527769", "XAMPU 350ML", 1590, 1449},
    {"7891234528131", "DESODORANTE AEROSSOL 150ML", 1490, 1369},
};

// Net quantities of some of the rows above, for their unit prices.
struct DemoQuantity {
    const char* barcode;
    std::int64_t milli;
    NetUnit unit;
};

constexpr DemoQuantity kQuantities[] = {
    {"7891234511485", 500'000, NetUnit::kGram},        // café: R$ 37,80/kg
    {"7891234511850", 900'000, NetUnit::kMillilitre},  // óleo
    {"7891234514073", 1'000, NetUnit::kLitre},         // leite
    {"7891234519627", 2'000, NetUnit::kLitre},         // refrigerante, on promotion
    {"7891234521477", 12'000, NetUnit::kUnit},         // ovos: R$ 1,08 each
};

// Weighed items, sold by the kilogram, found by the code their scale labels
// carry (docs/server.md lists labels to scan): 4 digits in the labels of
// 2CCCC0PPPPPPV, 6 in those of 2CCCCCCPPPPPV, 5 in those of 20CCCCCWWWWWV.
struct DemoWeighed {
    const char* code;
    const char* description;
    std::int64_t centsPerKilogram;
};

constexpr DemoWeighed kWeighed[] = {
    {"0101", "PICANHA BOVINA KG", 6990},
    {"000303", "PÃO FRANCÊS KG", 1599},
    {"00202", "QUEIJO MUÇARELA KG", 4490},
    {"00205", "FILÉ DE TILÁPIA KG", 5990},
};

// Promotions that run for as long as anyone will run the demo.
constexpr const char* kPromotionStart = "2025-01-01 00:00";
constexpr const char* kPromotionEnd = "2100-01-01 00:00";
struct DemoPromotion {
    const char* barcode;
    std::int64_t cents;
};
constexpr DemoPromotion kPromotions[] = {
    {"7891234519627", 799},  // refrigerante: Por 7,99, De 9,89
    {"00205", 4990},         // tilápia: Por 49,90 the kilogram, De 59,90
};

}  // namespace

std::vector<Product> DemoProducts() {
    std::vector<Product> products;
    for (const DemoRow& row : kRows) {
        products.push_back(
            Product{row.barcode, row.description, kDefaultLabel1, row.varejoCents, kDefaultLabel2, row.atacadoCents});
    }
    for (const DemoWeighed& item : kWeighed) {
        products.push_back(Product{item.code, item.description, kDefaultLabel1, item.centsPerKilogram, kDefaultLabel2,
                                   std::nullopt, NetQuantity{1'000, NetUnit::kKilogram}});
    }
    const auto find = [&](std::string_view barcode) -> Product& {
        for (Product& p : products) {
            if (p.barcode == barcode) return p;
        }
        return products.front();  // not reached: every code above is in the lists
    };
    for (const DemoQuantity& q : kQuantities) find(q.barcode).netQuantity = NetQuantity{q.milli, q.unit};
    for (const DemoPromotion& promotion : kPromotions) {
        find(promotion.barcode).promotion =
            Promotion{promotion.cents, *ParseLocalMinute(kPromotionStart), *ParseLocalMinute(kPromotionEnd)};
    }
    return products;
}

std::size_t LoadDemoCatalogue(Catalogue& catalogue) {
    const std::vector<Product> demo = DemoProducts();
    catalogue.Load(LoadMode::kReplace, {"demo", "the demo catalogue"}, [&](const Catalogue::Put& put) {
        for (const Product& p : demo) put(p);
    });
    return demo.size();
}

}  // namespace prelume::server
