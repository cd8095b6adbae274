/*
 * Turns rows of text cells, from a CSV file or a query, into checked products. The constructor
 * maps the known columns to their positions, Add checks one row and hands a good one to put, and
 * Finish ends the load. Problems are gathered rather than thrown, so one run can report many;
 * after the first one, rows are still checked but no longer put. The caller must stop if the
 * constructor left a problem, since the row code looks up the required columns without asking
 * whether they exist, and must call Finish, which throws what was gathered.
 */
#include "server/load/product_rows.h"

#include "common/ascii.h"
#include "common/percent.h"
#include "common/printable.h"
#include "common/utf8.h"
#include "server/load/csv_columns.h"
#include "server/pricing/promotion.h"
#include "server/pricing/unit_price.h"
#include "server/product/money.h"
#include "server/product/safe_text.h"

namespace prelume::server {

namespace {

// Texts kept for the report; further problems are only counted.
constexpr std::size_t kProblemsShown = 20;
constexpr std::size_t kExamplesShown = 10;

// In the order of kColumnNames: barcode, description and price1 are required.
constexpr std::array<bool, 12> kRequired = {true,  true,  false, true,  false, false,
                                            false, false, false, false, false, false};
// Text looks up its limit here, so a 0 marks a column that does not pass through it; sent there,
// any cell with a safe form that is not empty would be rejected.
constexpr std::array<std::size_t, 12> kMaxBytes = {
    kMaxBarcodeBytes, kMaxDescriptionBytes, kMaxLabelBytes, 0, kMaxLabelBytes, 0, 0, 0, 0, 0, 0, kMaxStoreBytes,
};

// Why the terminal could not show or ask for this barcode, or nullopt.
std::optional<std::string> BarcodeProblem(std::string_view code) {
    if (code.empty()) return "empty";
    if (code.size() > kMaxBarcodeBytes) {
        return std::to_string(code.size()) + " bytes, more than the " + std::to_string(kMaxBarcodeBytes) +
               " a barcode may have";
    }
    if (!IsValidUtf8(code)) return "not valid UTF-8";
    if (HoldsPercentEscape(code)) {
        return "contains a '%' and two hexadecimal digits, which the server reads as an escape: the code "
               "could never be found";
    }
    for (char ch : code) {
        // Unsigned, because a UTF-8 byte from 0x80 up may be negative as a plain char and would
        // then count as a control character.
        const auto c = static_cast<unsigned char>(ch);
        if (c <= 0x20 || c == 0x7F) return "contains a blank or a control character";
        if (c == '<' || c == '>') return std::string("contains '") + ch + "', which a price page cannot carry";
        if (c == '#' || c == '&') return std::string("contains '") + ch + "', which the terminal cannot send";
    }
    return std::nullopt;
}

// The key of a row among those of one load: a barcode holds no NUL, so the
// first one ends it.
std::string RowKey(const Product& p) { return p.barcode + '\0' + p.store; }

}  // namespace

std::optional<std::string> StoreIdProblem(std::string_view store) {
    if (!IsValidUtf8(store)) return "not valid UTF-8";
    if (store.size() > kMaxStoreBytes) {
        return std::to_string(store.size()) + " bytes, more than the " + std::to_string(kMaxStoreBytes) +
               " a store's ID may have";
    }
    if (const std::string safe = SafeText(store); safe != store) {
        return "an import or sync keeps it as '" + Printable(safe) +
               "' (without blanks around it, control characters, '<' or '>'): no row would be found";
    }
    return std::nullopt;
}

ProductRows::ProductRows(const std::vector<std::string>& columnNames, RowKind kind, ImportReport& report)
    : kind_(kind), report_(report), columnCount_(columnNames.size()) {
    // 0 stands for no line: a query's column names have none, and Problem then leaves the place
    // out.
    const std::size_t headerNumber = kind == RowKind::kLine ? 1 : 0;
    const char* header = kind == RowKind::kLine ? "the header" : "the query's columns";
    for (std::size_t i = 0; i < columnNames.size(); ++i) {
        // Case and blanks around a name do not matter: " Barcode " finds barcode.
        const std::string name = LowerAscii(TrimSpacesAndTabs(columnNames[i]));
        std::size_t c = 0;
        while (c < kColumnCount && kColumnNames[c] != name) ++c;
        if (c == kColumnCount) {
            report_.ignoredColumns.push_back(Printable(columnNames[i]));
        } else if (index_[c]) {
            Problem(headerNumber, name, std::string("named twice in ") + header);
        } else {
            index_[c] = i;
        }
    }
    for (std::size_t c = 0; c < kColumnCount; ++c) {
        if (kRequired[c] && !index_[c]) Problem(headerNumber, kColumnNames[c], std::string("missing from ") + header);
    }
}

std::string ProductRows::Place(std::size_t number) const {
    if (kind_ == RowKind::kLine) return "line " + std::to_string(number);
    std::string place = "row " + std::to_string(number);
    // The barcode is known only once ToProduct has accepted it, so earlier problems of a row show
    // just its number.
    if (!currentBarcode_.empty()) place += " (barcode '" + Printable(currentBarcode_) + "')";
    return place;
}

void ProductRows::Problem(std::size_t number, std::string_view column, const std::string& message) {
    if (problems_.size() < kProblemsShown) {
        std::string text = number != 0 ? Place(number) : std::string();
        if (!column.empty()) text += (text.empty() ? "column " : ", column ") + std::string(column);
        problems_.push_back(text + ": " + message);
    }
    ++problemCount_;
}

void ProductRows::Finish(std::size_t number, std::string_view nothing, bool mayEmpty) {
    // Asked only when nothing failed: rejected rows are not counted as products, so a file of bad
    // rows would otherwise be reported as empty too.
    if (!Failed() && report_.products == 0 && !mayEmpty) {
        Problem(number, "", std::string(nothing) + ": the catalogue would be emptied (--allow-empty does that)");
    }
    if (Failed()) throw Error();
}

std::optional<std::string> ProductRows::Text(std::size_t number, Column column, std::string_view cell) {
    const std::string_view name = kColumnNames[column];
    if (const auto bad = FindInvalidUtf8(cell)) {
        Problem(number, name, "not valid UTF-8 at byte " + std::to_string(*bad + 1) + " (save the file as UTF-8)");
        return std::nullopt;
    }
    std::string safe = SafeText(cell);
    // Measured after SafeText, since that form is the one stored and can be longer: '<' is one
    // byte, U+2039 three.
    if (safe.size() > kMaxBytes[column]) {
        Problem(number, name,
                std::to_string(safe.size()) + " bytes, more than the " + std::to_string(kMaxBytes[column]) +
                    (column == kStore ? " a store's ID may have" : " a price page shows"));
        return std::nullopt;
    }
    if (safe != cell) {
        ++report_.safeFormChanges;
        if (report_.safeFormExamples.size() < kExamplesShown) {
            report_.safeFormExamples.push_back(Place(number) + ", column " + std::string(name));
        }
    }
    return safe;
}

// Goes on after a fault, so that one pass can report the row's other mistakes as well; ok
// remembers that the product must not be returned.
std::optional<Product> ProductRows::ToProduct(const std::vector<std::string>& cells, std::size_t number) {
    const auto cell = [&](Column c) { return std::string_view(cells[*index_[c]]); };
    Product p;
    bool ok = true;
    const std::string_view barcode = TrimSpacesAndTabs(cell(kBarcode));
    if (IsNull(kBarcode)) {
        Problem(number, "barcode", "NULL, where every product needs one");
        ok = false;
    } else if (const auto problem = BarcodeProblem(barcode)) {
        currentBarcode_ = {};
        Problem(number, "barcode", *problem);
        ok = false;
    } else {
        currentBarcode_ = barcode;
    }
    p.barcode = barcode;
    for (std::size_t c = kDescription; c < kColumnCount; ++c) {
        if (kRequired[c] && IsNull(static_cast<Column>(c))) {
            Problem(number, kColumnNames[c], "NULL, where a value is required");
            ok = false;
        }
    }
    const auto text = [&](Column c, std::string& out, const char* absent) {
        // The default stands in for a column that is absent or NULL, not for an empty cell.
        if (!index_[c] || IsNull(c)) {
            out = absent;
        } else if (auto safe = Text(number, c, cell(c))) {
            out = std::move(*safe);
        } else {
            ok = false;
        }
    };
    text(kDescription, p.description, "");
    // A NULL or rejected text also leaves the description empty and is already reported, so ok
    // keeps it from being reported twice.
    if (ok && p.description.empty()) {
        Problem(number, "description", "empty");
        ok = false;
    }
    text(kLabel1, p.label1, kDefaultLabel1);
    text(kLabel2, p.label2, kDefaultLabel2);
    const auto price = [&](Column c) -> std::optional<std::int64_t> {
        // isNull_ is set only for rows added with NULL flags; their prices go through
        // ParseDatabasePrice, and a fraction of a cent gets its own message.
        const auto cents = isNull_ ? ParseDatabasePrice(cell(c)) : ParsePrice(cell(c));
        if (!cents && isNull_ && HasFractionOfCent(cell(c))) {
            Problem(number, kColumnNames[c], "'" + Printable(cell(c)) + "' has a fraction of a cent");
            ok = false;
        } else if (!cents) {
            Problem(number, kColumnNames[c],
                    "'" + Printable(cell(c)) +
                        "' is not a price (write it as 24,90 or 24.90, without thousands separators)");
            ok = false;
        }
        return cents;
    };
    if (!IsNull(kPrice1)) {
        if (const auto cents = price(kPrice1)) p.price1Cents = *cents;
    }
    if (index_[kPrice2] && !IsNull(kPrice2) && !TrimSpacesAndTabs(cell(kPrice2)).empty())
        p.price2Cents = price(kPrice2);
    // The call stands left of && so that it runs even when ok is already false. The prices must be
    // read before this, because ReadPromotion compares with p.price1Cents.
    ok = ReadNetQuantity(cells, number, p) && ok;
    ok = ReadPromotion(cells, number, p) && ok;
    ok = ReadStore(cells, number, p) && ok;
    if (!ok) return std::nullopt;
    return p;
}

// Keeps a pointer to the caller's flags for the length of the call. It is cleared after an
// exception, from put for instance, as well, or later rows would be read through a pointer to
// flags that may be gone.
void ProductRows::Add(const std::vector<std::string>& cells, const std::vector<bool>& isNull, std::size_t number,
                      const Catalogue::Put& put) {
    isNull_ = &isNull;
    try {
        Add(cells, number, put);
    } catch (...) {
        isNull_ = nullptr;
        throw;
    }
    isNull_ = nullptr;
}

// The columns of a group must be filled together or not at all; an absent column counts as empty.
// A quantity of 500 without a unit gives "given with net_quantity but without net_unit" and false.
// True with filled false means that the group is empty and there is nothing to read.
bool ProductRows::Together(const std::vector<std::string>& cells, std::size_t number,
                           std::initializer_list<Column> columns, bool& filled) {
    std::string given;
    std::string missing;
    for (const Column c : columns) {
        const bool has = index_[c] && !TrimSpacesAndTabs(cells[*index_[c]]).empty();
        std::string& list = has ? given : missing;
        list += (list.empty() ? "" : ", ") + std::string(kColumnNames[c]);
    }
    filled = missing.empty();
    if (given.empty() || missing.empty()) return true;
    Problem(number, kColumnNames[*columns.begin()], "given with " + given + " but without " + missing);
    return false;
}

bool ProductRows::ReadNetQuantity(const std::vector<std::string>& cells, std::size_t number, Product& p) {
    bool filled = false;
    if (!Together(cells, number, {kNetQuantity, kNetUnit}, filled)) return false;
    if (!filled) return true;
    const std::string_view quantityCell = cells[*index_[kNetQuantity]];
    const std::string_view unitCell = cells[*index_[kNetUnit]];
    // Both cells are parsed before either is judged, so two mistakes give two problems.
    const auto milli = ParseQuantityMilli(quantityCell);
    const auto unit = ParseNetUnit(unitCell);
    if (!milli) {
        Problem(number, "net_quantity",
                "'" + Printable(quantityCell) +
                    "' is not a quantity (write it as 500, 1,5 or 0.125: above zero, at most three decimals)");
    }
    if (!unit) Problem(number, "net_unit", "'" + Printable(unitCell) + "' is none of g, kg, ml, l, un");
    if (!milli || !unit) return false;
    p.netQuantity = NetQuantity{*milli, *unit};
    return true;
}

bool ProductRows::ReadPromotion(const std::vector<std::string>& cells, std::size_t number, Product& p) {
    bool filled = false;
    if (!Together(cells, number, {kPromoPrice, kPromoStart, kPromoEnd}, filled)) return false;
    if (!filled) return true;
    bool ok = true;
    const auto cents = ParsePrice(cells[*index_[kPromoPrice]]);
    if (!cents) {
        Problem(number, "promo_price",
                "'" + Printable(cells[*index_[kPromoPrice]]) +
                    "' is not a price (write it as 24,90 or 24.90, without thousands separators)");
        ok = false;
    }
    const auto time = [&](Column c) {
        const std::string_view text = TrimSpacesAndTabs(cells[*index_[c]]);
        const auto minute = ParseLocalMinute(text);
        if (!minute) {
            Problem(
                number, kColumnNames[c],
                "'" + Printable(text) + "' is not a date and time of the shop's clock (write it as 2026-12-01 08:00)");
            ok = false;
        }
        return minute;
    };
    const auto start = time(kPromoStart);
    const auto end = time(kPromoEnd);
    // Compared only when both times could be read. An end equal to the start is refused too, as
    // the promotion would last no time.
    if (start && end && *end <= *start) {
        Problem(number, "promo_end", "'" + FormatLocalMinute(*end) + "' is not after promo_start");
        ok = false;
    }
    // Equal is refused: with price1 at 24,90 (2490 cents) the highest promotional price is 24,89.
    if (cents && *cents >= p.price1Cents) {
        Problem(number, "promo_price", "'" + Printable(cells[*index_[kPromoPrice]]) + "' is not below price1");
        ok = false;
    }
    if (!ok) return false;
    p.promotion = Promotion{*cents, *start, *end};
    return true;
}

bool ProductRows::ReadStore(const std::vector<std::string>& cells, std::size_t number, Product& p) {
    // Empty or NULL: the chain's row, which every store without its own answers with.
    if (!index_[kStore] || IsNull(kStore)) return true;
    // Blanks around an ID are no part of it, as around a barcode.
    auto store = Text(number, kStore, TrimSpacesAndTabs(cells[*index_[kStore]]));
    if (!store) return false;
    p.store = std::move(*store);
    return true;
}

void ProductRows::Add(const std::vector<std::string>& cells, std::size_t number, const Catalogue::Put& put) {
    // Otherwise the problem with the field count below could name the previous row's barcode.
    currentBarcode_ = {};
    // Later code indexes cells by header position without a bounds check, so the counts must
    // match, ignored columns included.
    if (cells.size() != columnCount_) {
        Problem(number, "",
                std::to_string(cells.size()) + " fields where the header has " + std::to_string(columnCount_));
        return;
    }
    const std::optional<Product> product = ToProduct(cells, number);
    // A rejected row is not entered in barcodeRows_, so a later correct row with its barcode is
    // not called a repeat.
    if (!product) return;
    // A barcode may have a row for the chain and one for each store; the
    // same barcode and store twice is a mistake in either mode.
    const auto twice = [&](std::optional<std::size_t> earlier) {
        const std::string unit = kind_ == RowKind::kLine ? "line" : "row";
        Problem(number, "barcode",
                "'" + product->barcode + "'" +
                    (product->store.empty() ? "" : " for store '" + Printable(product->store) + "'") +
                    " appears on an earlier " + unit + " too" +
                    (earlier ? " (" + unit + " " + std::to_string(*earlier) + ")" : ""));
    };
    if (const auto [earlier, added] = barcodeRows_.emplace(RowKey(*product), number); !added) {
        twice(earlier->second);
        return;
    }
    // Finish will throw and end the load, so the remaining rows are checked, repeats included, but
    // not put.
    if (Failed()) return;
    if (!put(*product)) {
        twice(std::nullopt);
        return;
    }
    // Finish relies on this counting only rows that put accepted.
    ++report_.products;
}

}  // namespace prelume::server
