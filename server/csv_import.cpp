/*
 * Loads a CSV file of products into the catalogue as one unit, and collects the problems of the
 * whole file instead of stopping at the first. ImportCsv maps the header to column positions, then
 * runs LoadRows inside the catalogue's load, where each record becomes a checked Product and is
 * handed to the put callback. One RowChecker is shared by all these steps. Its problem count
 * decides whether rows are still stored and whether the load ends in an exception.
 */
#include "server/csv_import.h"

#include "common/ascii.h"
#include "common/percent.h"
#include "common/printable.h"
#include "common/utf8.h"
#include "server/csv_reader.h"
#include "server/money.h"
#include "server/safe_text.h"

#include <array>
#include <optional>
#include <unordered_map>

namespace prelume::server {

namespace {

// Both limits bound only the texts kept for display; the totals beside them go on counting.
constexpr std::size_t kProblemsShown = 20;
constexpr std::size_t kExamplesShown = 10;

// The values index the three arrays below, so their order must match. kColumnCount doubles as the
// answer for a name that is no known column.
enum Column { kBarcode, kDescription, kLabel1, kPrice1, kLabel2, kPrice2, kColumnCount };

constexpr std::array<std::string_view, kColumnCount> kColumnNames = {
    "barcode", "description", "label1", "price1", "label2", "price2",
};
constexpr std::array<bool, kColumnCount> kRequired = {true, true, false, true, false, false};
// The zeros of the price columns are never compared with anything: prices go through
// RowChecker::Price, and only Text reads this table.
constexpr std::array<std::size_t, kColumnCount> kMaxBytes = {
    kMaxBarcodeBytes, kMaxDescriptionBytes, kMaxLabelBytes, 0, kMaxLabelBytes, 0,
};

// Returns a view into the caller's text, so that text must outlive it. Text made only of spaces
// and tabs gives an empty view.
std::string_view TrimSpaces(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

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
        // Where char is signed, a byte of a multi-byte character is negative (0xC3 is -61) and
        // would pass for a control character below; as unsigned it is 195.
        const auto c = static_cast<unsigned char>(ch);
        if (c <= 0x20 || c == 0x7F) return "contains a blank or a control character";
        if (c == '<' || c == '>') return std::string("contains '") + ch + "', which a price page cannot carry";
        if (c == '#' || c == '&') return std::string("contains '") + ch + "', which the terminal cannot send";
    }
    return std::nullopt;
}

// The match is exact, capitals included, so a header name has to be trimmed and lowered before it
// comes here.
std::size_t ColumnOf(std::string_view name) {
    std::size_t c = 0;
    while (c < kColumnCount && kColumnNames[c] != name) ++c;
    return c;
}

// Gathers the problems of one import and does the cell checks that can add to them. A check that
// fails reports the problem itself and returns nullopt, so callers only note that the row is lost.
class RowChecker {
public:
    explicit RowChecker(ImportReport& report) : report_(report) {}

    void Problem(std::size_t line, std::string_view column, const std::string& message) {
        if (problems_.size() < kProblemsShown) {
            std::string text = "line " + std::to_string(line);
            if (!column.empty()) text += ", column " + std::string(column);
            problems_.push_back(text + ": " + message);
        }
        ++problemCount_;
    }

    // The safe form of a text cell, or nullopt after reporting a problem.
    std::optional<std::string> Text(std::size_t line, std::string_view column, std::string_view cell) {
        // The offset found counts from 0 and the message from 1: a bad first byte is reported as
        // byte 1.
        if (const auto bad = FindInvalidUtf8(cell)) {
            Problem(line, column, "not valid UTF-8 at byte " + std::to_string(*bad + 1) + " (save the file as UTF-8)");
            return std::nullopt;
        }
        std::string safe = SafeText(cell);
        // The limit applies to the safe form, since that is what gets stored and its length may
        // differ from the cell's.
        if (safe.size() > kMaxBytes[ColumnOf(column)]) {
            Problem(line, column,
                    std::to_string(safe.size()) + " bytes, more than the " +
                        std::to_string(kMaxBytes[ColumnOf(column)]) + " a price page shows");
            return std::nullopt;
        }
        // A changed cell is no problem: the row is still loaded, and the report counts the change.
        if (safe != cell) {
            ++report_.safeFormChanges;
            if (report_.safeFormExamples.size() < kExamplesShown) {
                report_.safeFormExamples.push_back("line " + std::to_string(line) + ", column " + std::string(column));
            }
        }
        return safe;
    }

    std::optional<std::int64_t> Price(std::size_t line, std::string_view column, std::string_view cell) {
        const auto cents = ParsePrice(cell);
        if (!cents) {
            Problem(
                line, column,
                "'" + Printable(cell) + "' is not a price (write it as 24,90 or 24.90, without thousands separators)");
        }
        return cents;
    }

    bool Failed() const { return problemCount_ != 0; }
    ImportError Error() const { return ImportError(problems_, problemCount_); }

private:
    ImportReport& report_;
    std::vector<std::string> problems_;
    // Counts every problem, also those past the texts kept: 50 bad rows with one problem each give
    // 20 texts and a count of 50.
    std::size_t problemCount_ = 0;
};

using ColumnIndex = std::array<std::optional<std::size_t>, kColumnCount>;

// Where each known column is in the header row; names the others in the report.
ColumnIndex ReadHeader(const std::vector<std::string>& fields, RowChecker& checker, ImportReport& report) {
    // An entry stays empty while its column has not been seen. The header " Barcode ,stock,PRICE1"
    // sets kBarcode to 0 and kPrice1 to 2, lists stock as ignored, and then fails because
    // description is missing.
    ColumnIndex index{};
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const std::string name = LowerAscii(TrimSpaces(fields[i]));
        const std::size_t c = ColumnOf(name);
        if (c == kColumnCount) {
            report.ignoredColumns.push_back(Printable(fields[i]));
        } else if (index[c]) {
            checker.Problem(1, name, "named twice in the header");
        } else {
            index[c] = i;
        }
    }
    for (std::size_t c = 0; c < kColumnCount; ++c) {
        if (kRequired[c] && !index[c]) checker.Problem(1, kColumnNames[c], "missing from the header");
    }
    return index;
}

// The product of one data row, or nullopt after reporting its problems.
std::optional<Product> RowToProduct(const std::vector<std::string>& fields, const ColumnIndex& index, std::size_t line,
                                    RowChecker& checker) {
    // Needs a column that the header has, and a row as long as the header. ReadHeader's check
    // covers the required columns and LoadRows compares the lengths; optional columns must be
    // tested before the call.
    const auto cell = [&](Column c) { return std::string_view(fields[*index[c]]); };
    Product p;
    // A flag instead of an early return, so that one pass can report problems in several cells of
    // the row.
    bool ok = true;
    const std::string_view barcode = TrimSpaces(cell(kBarcode));
    if (const auto problem = BarcodeProblem(barcode)) {
        checker.Problem(line, "barcode", *problem);
        ok = false;
    }
    p.barcode = barcode;
    const auto text = [&](Column c, std::string& out, const char* absent) {
        // A column missing from the header takes the default; an empty cell in a column that is
        // there goes through Text like any other.
        if (!index[c]) {
            out = absent;
        } else if (auto safe = checker.Text(line, kColumnNames[c], cell(c))) {
            out = std::move(*safe);
        } else {
            ok = false;
        }
    };
    text(kDescription, p.description, "");
    if (ok && p.description.empty()) {
        checker.Problem(line, "description", "empty");
        ok = false;
    }
    text(kLabel1, p.label1, kDefaultLabel1);
    text(kLabel2, p.label2, kDefaultLabel2);
    if (const auto price = checker.Price(line, "price1", cell(kPrice1))) {
        p.price1Cents = *price;
    } else {
        ok = false;
    }
    // A blank price2 means that the product has no second price, so it is tested before Price
    // could report it as a bad one.
    if (index[kPrice2] && !TrimSpaces(cell(kPrice2)).empty()) {
        if (const auto price = checker.Price(line, "price2", cell(kPrice2))) {
            p.price2Cents = *price;
        } else {
            ok = false;
        }
    }
    if (!ok) return std::nullopt;
    return p;
}

// Hands every data row to `put`; after the first problem, only checks the rest.
void LoadRows(CsvReader& reader, const ColumnIndex& index, std::size_t headerFields, const Catalogue::Put& put,
              RowChecker& checker, ImportReport& report, const std::function<void(std::uint64_t)>& progress) {
    std::vector<std::string> fields;
    std::size_t rows = 0;
    // The line of each barcode, in both modes: a merge would otherwise keep
    // the last of two rows silently.
    std::unordered_map<std::string, std::size_t> barcodeLines;
    while (reader.Next(fields)) {
        const std::size_t line = reader.RecordLine();
        // Calls back once every 16384 records, first at record 16384. Rows with problems count
        // too, as this comes before the checks.
        if (progress && (++rows & 0x3FFF) == 0) progress(reader.BytesRead());
        if (fields.size() != headerFields) {
            checker.Problem(
                line, "",
                std::to_string(fields.size()) + " fields where the header has " + std::to_string(headerFields));
            // The row is dropped here because the column positions cannot be relied on, and a
            // short row would be read past its end.
            continue;
        }
        const std::optional<Product> product = RowToProduct(fields, index, line, checker);
        if (!product) continue;
        if (const auto [earlier, added] = barcodeLines.emplace(product->barcode, line); !added) {
            checker.Problem(line, "barcode",
                            "'" + product->barcode + "' appears on an earlier line too (line " +
                                std::to_string(earlier->second) + ")");
            continue;
        }
        // This comes after the duplicate check so that later duplicates are still found once the
        // load is bound to fail.
        if (checker.Failed()) continue;
        if (!put(*product)) {
            checker.Problem(line, "barcode", "'" + product->barcode + "' appears on an earlier line too");
            continue;
        }
        ++report.products;
    }
}

}  // namespace

// The base class is initialised before the members, so p.front() is read before p is moved into
// problems. total may be larger than the number of texts.
ImportError::ImportError(std::vector<std::string> p, std::size_t t)
    : ServerError(p.empty() ? std::string("import failed") : p.front()), problems(std::move(p)), total(t) {}

ImportReport ImportCsv(std::FILE* file, Catalogue& catalogue, const ImportOptions& options) {
    ImportReport report;
    RowChecker checker(report);
    CsvReader reader(file, options.readBufferBytes);
    try {
        std::vector<std::string> header;
        if (!reader.Next(header)) throw ImportError({"line 1: the file is empty; it needs a header row"}, 1);
        const ColumnIndex index = ReadHeader(header, checker, report);
        // Header problems end the import before the catalogue's load begins, since rows cannot be
        // read without the required columns.
        if (checker.Failed()) throw checker.Error();
        catalogue.Load(options.mode, [&](const Catalogue::Put& put) {
            LoadRows(reader, index, header.size(), put, checker, report, options.progress);
            // Only a replacing load can empty the catalogue; a merge without rows is accepted. The
            // Failed test keeps this message away when bad rows are the reason that nothing was
            // counted.
            if (!checker.Failed() && report.products == 0 && options.mode == LoadMode::kReplace &&
                !options.allowEmpty) {
                checker.Problem(reader.RecordLine() + 1, "",
                                "no products after the header: the catalogue would be emptied (--allow-empty "
                                "does that)");
            }
            if (checker.Failed()) throw checker.Error();  // rolls the whole load back
        });
    } catch (const CsvError& e) {
        // Malformed CSV ends the reading, but the problems found on earlier rows are kept and
        // thrown together with this one.
        checker.Problem(e.line, "", e.what());
        throw checker.Error();
    }
    // Reports the final position, which the calls every 16384 records rarely hit; a file of 100
    // rows gets this call alone.
    if (options.progress) options.progress(reader.BytesRead());
    return report;
}

}  // namespace prelume::server
