/*
 * Writes the header from kColumnNames and then one line per product, building the text in one
 * string that is written out in blocks. The cells are appended by hand in the order of
 * kColumnNames, so a change to that array needs the same change in the row code. A failed write in
 * mid-export throws from inside the catalogue's ForEach.
 */
#include "server/load/csv_export.h"

#include "server/load/csv_columns.h"

#include "server/pricing/promotion.h"
#include "server/pricing/unit_price.h"
#include "server/product/money.h"

#include <string>

namespace prelume::server {

namespace {

// A quote inside is doubled: 5" pipe, black becomes "5"" pipe, black". Blanks at either end also
// call for quotes, to mark them as part of the value.
void AppendField(std::string& line, std::string_view value) {
    const bool quote = value.find_first_of(",\"\r\n") != std::string_view::npos ||
                       (!value.empty() && (value.front() == ' ' || value.back() == ' '));
    if (!quote) {
        line += value;
        return;
    }
    line += '"';
    for (char c : value) {
        if (c == '"') line += '"';
        line += c;
    }
    line += '"';
}

}  // namespace

std::size_t ExportCsv(Catalogue& catalogue, std::FILE* out) {
    std::size_t count = 0;
    std::string line;
    for (const std::string_view name : kColumnNames) {
        line += line.empty() ? "" : ",";
        line += name;
    }
    line += "\r\n";
    auto flush = [&] {
        if (std::fwrite(line.data(), 1, line.size(), out) != line.size()) throw CatalogueError("export: write error");
        line.clear();
    };
    catalogue.ForEach([&](const Product& p) {
        AppendField(line, p.barcode);
        line += ',';
        AppendField(line, p.description);
        line += ',';
        AppendField(line, p.label1);
        line += ',';
        line += FormatPrice(p.price1Cents, '.');
        line += ',';
        AppendField(line, p.label2);
        line += ',';
        if (p.price2Cents) line += FormatPrice(*p.price2Cents, '.');
        line += ',';
        if (p.netQuantity) {
            line += FormatQuantity(p.netQuantity->milli, '.');
            line += ',';
            line += NetUnitName(p.netQuantity->unit);
        } else {
            line += ',';
        }
        line += ',';
        if (p.promotion) {
            line += FormatPrice(p.promotion->priceCents, '.');
            line += ',';
            line += FormatLocalMinute(p.promotion->start);
            line += ',';
            line += FormatLocalMinute(p.promotion->end);
        } else {
            // Three empty cells need two commas between them; the ones before and after are added
            // outside.
            line += ",,";
        }
        line += ',';
        AppendField(line, p.store);  // empty for the chain's row
        line += "\r\n";
        ++count;
        if (line.size() > (1 << 16)) flush();
    });
    // Writes what is left, which is just the header when there are no products.
    flush();
    // stdio may still hold bytes that fwrite accepted, so a full disk may show only here.
    if (std::fflush(out) != 0) throw CatalogueError("export: write error");
    return count;
}

}  // namespace prelume::server
