// One product as a run of bytes, for holding many products packed in one
// block of memory: each field in order, a number in 7-bit groups (the low
// ones first), a text as its length and bytes. The barcode comes first, so
// that it can be read in place.
#pragma once

#include "server/product/product.h"

#include <string_view>
#include <vector>

namespace prelume::server {

void AppendProductRecord(std::vector<char>& out, const Product& product);
// The product whose record starts at `record`.
Product ReadProductRecord(const char* record);
// The barcode of the record at `record`, read in place.
std::string_view RecordBarcode(const char* record);

// A text as its length and bytes, as the records hold their texts.
void AppendRecordText(std::vector<char>& out, std::string_view text);
// The text at `at`; `at` is moved past it.
std::string_view ReadRecordText(const char*& at);

}  // namespace prelume::server
