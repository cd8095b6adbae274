// The failures of prelume-server, one family: the commands and the catalogue
// throw them, and the executable's main alone prints them ("prelume-server: "
// and the message) and turns them into the exit code.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace prelume::server {

// Anything that stops a command; the message is one line.
struct ServerError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A mistake on the command line: exit code 2.
struct UsageError : ServerError {
    using ServerError::ServerError;
};

// The config file cannot be read, or holds an unknown section or key or a bad
// value; the message names the file, the line and the key. Exit code 2, as a
// mistake on the command line.
struct ConfigError : UsageError {
    using UsageError::UsageError;
    ConfigError(const std::string& message, std::vector<std::string> details)
        : UsageError(message), details(std::move(details)) {}
    std::vector<std::string> details;  // printed under the message, one a line
};

// The catalogue file cannot be opened, read or written.
struct CatalogueError : ServerError {
    using ServerError::ServerError;
};

// The catalogue that a server answers from cannot be reached for now (its
// database is down): price requests are closed without an answer, and the
// monitoring pages answer 503, until it can be again.
struct CatalogueUnavailable : CatalogueError {
    using CatalogueError::CatalogueError;
};

// The listening socket cannot be opened (busy port, unknown address).
struct ListenError : ServerError {
    using ServerError::ServerError;
};

// A CSV file that cannot be read as CSV, at `line`.
struct CsvError : ServerError {
    CsvError(std::size_t line, const std::string& message) : ServerError(message), line(line) {}
    std::size_t line;
};

// Everything that was wrong with an import file, one "line N, column C: ..."
// per problem (the first ones only, when there are many, out of `total`).
struct ImportError : ServerError {
    ImportError(std::vector<std::string> problems, std::size_t total);
    std::vector<std::string> problems;
    std::size_t total;
    std::string file;  // the file read, when the reader knows its name
};

// The source database of a sync cannot be reached or read.
struct SourceError : ServerError {
    using ServerError::ServerError;
};

// A sync that changed nothing: the problems of its rows, or why the source or
// the catalogue failed; `file` names the source, without its password.
struct SyncError : ImportError {
    using ImportError::ImportError;
};

}  // namespace prelume::server
