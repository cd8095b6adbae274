// The price server's catalogue import from CSV: no crash on any file, a
// failed import leaves the catalogue as it was, and every product it does
// load is in its safe form and reads back from its price page, through the
// terminal's page reader, exactly as stored.
#include "common/percent.h"
#include "fuzz/memory_catalogue.h"
#include "fuzz/utf8_reference.h"
#include "lookup/page_reader.h"
#include "server/catalogue/product_table.h"
#include "server/load/csv_import.h"
#include "server/pages/page_html.h"
#include "server/pricing/price_display.h"
#include "server/product/money.h"
#include "server/product/safe_text.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

void CheckProduct(const prelume::server::Product& p) {
    for (const std::string* text : {&p.barcode, &p.description, &p.label1, &p.label2}) {
        Check(fuzzref::IsValidUtf8(*text));
    }
    for (const std::string* text : {&p.description, &p.label1, &p.label2}) {
        Check(prelume::server::SafeText(*text) == *text);
    }
    // Within the bounds, and a barcode the server can be asked for.
    Check(!p.barcode.empty() && p.barcode.size() <= prelume::server::kMaxBarcodeBytes);
    Check(!prelume::HoldsPercentEscape(p.barcode));
    Check(p.description.size() <= prelume::server::kMaxDescriptionBytes);
    Check(p.label1.size() <= prelume::server::kMaxLabelBytes && p.label2.size() <= prelume::server::kMaxLabelBytes);
    // A store's ID that serve --store takes as it is.
    Check(!prelume::server::StoreIdProblem(p.store));
    // A clock at 1970-01-01 00:00 UTC: a promotion may run then or not.
    static const prelume::server::PricingOptions options{
        prelume::server::ParseScaleLayouts(prelume::server::kDefaultScaleLayouts),
        std::make_shared<const prelume::server::ShopClock>("UTC", 0)};
    const bool promotion = p.promotion && prelume::server::PromotionRuns(*p.promotion, options.clock->LocalSecondNow());
    for (char separator : {',', '.'}) {
        const std::string page =
            prelume::server::ProductPage(prelume::server::ProductFields(p, p.barcode, options, separator));
        const std::string text = prelume::RemoverTags(page);
        Check(prelume::ExtrairCampo(text, "Codigo de barras:") == p.barcode);
        // The description, then at most a unit price after it.
        Check(prelume::ExtrairCampo(text, "Descricao:").compare(0, p.description.size(), p.description) == 0);
        Check(prelume::ExtrairCampo(text, "Label1:") == (promotion ? "Por" : p.label1));
        Check(prelume::ExtrairCampo(text, "Preco1:") ==
              prelume::server::FormatPrice(promotion ? p.promotion->priceCents : p.price1Cents, separator));
        // The second line always carries a price.
        Check(!prelume::ExtrairCampo(text, "Preco2:").empty());
        if (p.price2Cents && !promotion) {
            Check(prelume::ExtrairCampo(text, "Label2:") == p.label2);
            Check(prelume::ExtrairCampo(text, "Preco2:") == prelume::server::FormatPrice(*p.price2Cents, separator));
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const auto mode = data[0] % 2 == 0 ? prelume::server::LoadMode::kReplace : prelume::server::LoadMode::kMerge;
    std::string csv(reinterpret_cast<const char*>(data) + 1, size - 1);

    fuzzref::MemoryCatalogue catalogue;
    catalogue.Load(prelume::server::LoadMode::kReplace, {"demo", "fuzz"},
                   [](const prelume::server::Catalogue::Put& put) {
                       put({"0", "Antes", "Varejo", 100, "Atacado", 90});
                   });

    std::FILE* file = fmemopen(csv.empty() ? nullptr : csv.data(), csv.size(), "rb");
    if (!file) return 0;
    bool imported = false;
    try {
        // A small read buffer: no megabyte to allocate per input, and records
        // cross buffer ends often.
        prelume::server::ImportCsv(file, catalogue, {mode, data[0] % 4 < 2, {}, 64});
        imported = true;
    } catch (const std::runtime_error&) {
        // ImportError, CsvError, CatalogueError: the file is refused.
    }
    std::fclose(file);

    if (!imported) {
        Check(catalogue.Count() == 1 && catalogue.Find("0", "").has_value());
        return 0;
    }
    catalogue.ForEach(CheckProduct);

    // The packed table that serve answers from gives every chain's row back as loaded.
    prelume::server::ProductTable table;
    std::size_t chainRows = 0;
    catalogue.ForEach([&](const prelume::server::Product& p) {
        if (!p.store.empty()) return;
        table.Add(p);
        ++chainRows;
    });
    table.Finish();
    Check(table.Size() == chainRows);
    catalogue.ForEach([&](const prelume::server::Product& p) {
        if (p.store.empty()) Check(table.Find(p.barcode) == p);
    });
    return 0;
}
