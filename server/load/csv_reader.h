// A streaming reader of RFC 4180 CSV: quoted fields with "" for a quote and
// with commas and line breaks inside, CR LF or LF line ends, an optional UTF-8
// byte-order mark. Keeps the line number where each record starts, for errors.
#pragma once

#include "server/base/error.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace prelume::server {

class CsvReader {
public:
    // Reads from `file`, which stays owned by the caller, `bufferBytes` at a time.
    explicit CsvReader(std::FILE* file, std::size_t bufferBytes = 1 << 20);

    // The next record; false at the end of the file. Empty lines are skipped.
    bool Next(std::vector<std::string>& fields);

    // The line (from 1) on which the last record returned by Next starts.
    std::size_t RecordLine() const { return recordLine_; }

    std::uint64_t BytesRead() const { return bytesRead_; }

private:
    int Get();  // next byte or EOF
    int Peek();

    std::FILE* file_;
    std::vector<char> buffer_;
    std::size_t position_ = 0;
    std::size_t end_ = 0;
    std::uint64_t bytesRead_ = 0;
    std::size_t line_ = 1;
    std::size_t recordLine_ = 0;
    bool atStart_ = true;
};

}  // namespace prelume::server
