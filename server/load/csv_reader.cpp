/*
 * Splits a byte stream into records with one byte of lookahead: Get and Peek draw on a buffer
 * refilled from the file, and Next runs a small state machine over them. A lone CR, a lone LF and
 * a CR LF pair each count as one line end, in the line numbers too.
 */
#include "server/load/csv_reader.h"

namespace prelume::server {

// The buffer must not have size 0: fread would return 0, which Peek takes for the end of the file.
CsvReader::CsvReader(std::FILE* file, std::size_t bufferBytes) : file_(file), buffer_(bufferBytes) {}

int CsvReader::Peek() {
    if (position_ == end_) {
        end_ = std::fread(buffer_.data(), 1, buffer_.size(), file_);
        position_ = 0;
        if (end_ == 0) {
            if (std::ferror(file_)) throw CsvError(line_, "read error");
            return EOF;
        }
        bytesRead_ += end_;
    }
    // The cast keeps a byte such as 0xFF from turning negative and passing for EOF.
    return static_cast<unsigned char>(buffer_[position_]);
}

int CsvReader::Get() {
    const int c = Peek();
    if (c != EOF) ++position_;
    return c;
}

bool CsvReader::Next(std::vector<std::string>& fields) {
    if (atStart_) {
        atStart_ = false;
        if (Peek() == 0xEF) {  // a byte-order mark is not part of the first field
            Get();
            if (Get() != 0xBB || Get() != 0xBF) throw CsvError(1, "not valid UTF-8 at the start of the file");
        }
    }
    // Skip empty lines between records.
    for (int c = Peek(); c == '\r' || c == '\n'; c = Peek()) {
        Get();
        // Of a CR LF pair only the LF is counted.
        if (c == '\n' || Peek() != '\n') ++line_;
    }
    if (Peek() == EOF) return false;

    recordLine_ = line_;
    fields.clear();
    fields.emplace_back();
    bool quoted = false;      // inside a quoted field
    bool afterQuote = false;  // a quoted field has just closed
    while (true) {
        const int c = Get();
        if (quoted) {
            if (c == EOF) throw CsvError(recordLine_, "a quoted field is not closed");
            if (c == '"') {
                if (Peek() == '"') {
                    Get();
                    fields.back() += '"';
                } else {
                    quoted = false;
                    afterQuote = true;
                }
                continue;
            }
            if (c == '\n' || (c == '\r' && Peek() != '\n')) ++line_;
            fields.back() += static_cast<char>(c);
            continue;
        }
        // The last record needs no line end; the next call then finds EOF and returns false.
        if (c == EOF) return true;
        if (c == ',') {
            fields.emplace_back();
            afterQuote = false;
            continue;
        }
        if (c == '\r' || c == '\n') {
            if (c == '\r' && Peek() == '\n') Get();
            ++line_;
            return true;
        }
        if (afterQuote) throw CsvError(line_, "text after a closing quote");
        // A quote opens a quoted field only as its first character; in ab"c it is kept as text.
        if (c == '"' && fields.back().empty()) {
            quoted = true;
            continue;
        }
        fields.back() += static_cast<char>(c);
    }
}

}  // namespace prelume::server
