// Products from rows of named text cells: the one path by which a CSV file
// and a sync from a shop's database become catalogue entries. Every cell is
// checked, texts are put in their safe form, and each problem is named by
// its place: "line 12, column price1" for a file, "row 12 (barcode 789...),
// column price1" for a query's result.
#pragma once

#include "server/base/error.h"
#include "server/catalogue/catalogue.h"
#include "server/product/product.h"

#include <array>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace prelume::server {

// What a load reports besides its errors.
struct ImportReport {
    std::size_t products = 0;
    std::size_t safeFormChanges = 0;            // texts changed by SafeText
    std::vector<std::string> safeFormExamples;  // the first ones, "line N, column C"
    std::vector<std::string> ignoredColumns;
    LoadResult changes = {};  // what the load wrote
};

// The largest texts a load takes, in bytes of UTF-8: a barcode far below
// the bound of a request (16 KiB, a code escaped as %XX takes three times its
// bytes), a store's ID as short as a code, a description and captions that a
// price page and the terminal's display still show whole.
inline constexpr std::size_t kMaxBarcodeBytes = 64;
inline constexpr std::size_t kMaxStoreBytes = 64;
inline constexpr std::size_t kMaxDescriptionBytes = 300;
inline constexpr std::size_t kMaxLabelBytes = 100;

// Why `store` is not a store's ID as a load keeps one (its safe form,
// without blanks around it, at most kMaxStoreBytes), or nullopt: a server
// given such an ID would never find that store's rows.
std::optional<std::string> StoreIdProblem(std::string_view store);

// How the rows of a load's input (a file, a query) are counted in messages.
enum class RowKind {
    kLine,  // a file's line numbers: "line 12"
    kRow,   // a query's rows, from 1, named with their barcode: "row 12 (barcode 789...)"
};

class ProductRows {
public:
    // The columns of the input, by name, in order. Names are matched without
    // regard to ASCII case or surrounding blanks; unknown ones are listed in
    // the report's ignoredColumns; a required column missing or a column
    // named twice is a problem (see Failed).
    ProductRows(const std::vector<std::string>& columnNames, RowKind kind, ImportReport& report);

    // Checks one row (as many cells as columns) and hands its product to
    // `put`. `number` is its line or row number. After the first problem the
    // rows are only checked, so that one run names as many problems as it can.
    void Add(const std::vector<std::string>& cells, std::size_t number, const Catalogue::Put& put);
    // The same for a database's row, whose cells may be NULL (`isNull`, one
    // flag per cell; their text is not read): NULL in an optional column is
    // taken as absent, in a required one it is a problem. A query's prices may
    // carry zeros after the cents ("24.900").
    void Add(const std::vector<std::string>& cells, const std::vector<bool>& isNull, std::size_t number,
             const Catalogue::Put& put);

    // A problem of the input that is not one cell's (number 0: none).
    void Problem(std::size_t number, std::string_view column, const std::string& message);

    bool Failed() const { return problemCount_ != 0; }
    // The problems so far, for the caller to throw.
    ImportError Error() const { return ImportError(problems_, problemCount_); }

    // The end of a load's rows, the one guard against emptying the catalogue
    // by mistake: no products at all is a problem at `number` ("`nothing`:
    // the catalogue would be emptied") unless `mayEmpty`. Throws Error() when
    // any row had a problem, which rolls the load back.
    void Finish(std::size_t number, std::string_view nothing, bool mayEmpty);

private:
    enum Column {
        kBarcode,
        kDescription,
        kLabel1,
        kPrice1,
        kLabel2,
        kPrice2,
        kNetQuantity,
        kNetUnit,
        kPromoPrice,
        kPromoStart,
        kPromoEnd,
        kStore,
        kColumnCount
    };

    std::optional<Product> ToProduct(const std::vector<std::string>& cells, std::size_t number);
    std::optional<std::string> Text(std::size_t number, Column column, std::string_view cell);
    // The optional columns that go together: all empty, or all filled.
    bool Together(const std::vector<std::string>& cells, std::size_t number, std::initializer_list<Column> columns,
                  bool& filled);
    bool ReadNetQuantity(const std::vector<std::string>& cells, std::size_t number, Product& product);
    bool ReadPromotion(const std::vector<std::string>& cells, std::size_t number, Product& product);
    bool ReadStore(const std::vector<std::string>& cells, std::size_t number, Product& product);
    std::string Place(std::size_t number) const;
    bool IsNull(Column column) const {
        return index_[column] && isNull_ && *index_[column] < isNull_->size() && (*isNull_)[*index_[column]];
    }

    RowKind kind_;
    ImportReport& report_;
    std::size_t columnCount_;
    std::array<std::optional<std::size_t>, kColumnCount> index_{};
    std::string_view currentBarcode_;            // of the row being read, for its messages
    const std::vector<bool>* isNull_ = nullptr;  // of the row being read, when it comes from a database
    std::vector<std::string> problems_;
    std::size_t problemCount_ = 0;
    // The place of each barcode and store (the barcode, a NUL, the store): a
    // merge would otherwise keep the last of two rows silently.
    std::unordered_map<std::string, std::size_t> barcodeRows_;
};

}  // namespace prelume::server
