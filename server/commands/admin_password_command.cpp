/*
 * Sets the password of the shop's page. The command parses its flags and settles which catalogue
 * is meant before it asks for anything, so a wrong address or a missing file costs no typing. It
 * then reads the password, twice on a terminal and once from a pipe or file, checks its length,
 * and hands only its hash to the store. Every refusal is thrown before the write, which leaves the
 * stored hash as it was.
 */
#include "server/admin/password_hash.h"
#include "server/admin/password_store.h"
#include "server/base/error.h"
#include "server/catalogue/catalogue_address.h"
#include "server/commands/command_flags.h"
#include "server/commands/commands.h"

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>

namespace prelume::server {

namespace {

constexpr const char* kHelp =
    "Usage: prelume-server admin-password [--catalogue FILE|postgresql://...]\n"
    "\n"
    "Sets the password of the shop's page (serve --admin-listen): reads it from standard\n"
    "input (asked twice, without echo, on a terminal; the first line otherwise) and keeps\n"
    "only its Argon2id hash in the catalogue, so every server of one catalogue takes the\n"
    "same password. The password is never on the command line, in a log or in a file.\n"
    "\n";

constexpr std::size_t kShortest = 8;

// Standard input's echo off while a password is typed, back on when done.
class NoEcho {
public:
    NoEcho() {
        // When standard input is not a terminal this fails, `on_` stays false and the destructor
        // leaves everything alone.
        if (::tcgetattr(STDIN_FILENO, &saved_) == 0) {
            termios quiet = saved_;
            quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            // TCSAFLUSH also discards input typed but not yet read, so keys pressed before the
            // prompt do not slip into the password.
            on_ = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
        }
    }
    ~NoEcho() {
        if (on_) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_);
    }
    // A copy would restore the echo when it is destroyed, while the other object still counts on
    // silence.
    NoEcho(const NoEcho&) = delete;
    NoEcho& operator=(const NoEcho&) = delete;

private:
    termios saved_{};
    bool on_ = false;
};

std::string ReadLine(const char* prompt) {
    if (prompt) {
        std::fputs(prompt, stderr);
        std::fflush(stderr);
    }
    std::string line;
    const bool read = static_cast<bool>(std::getline(std::cin, line));
    // With echo off the user's Enter does not show, so the line break is written here.
    if (prompt) std::fputs("\n", stderr);
    // Only input that ends before any character lands here; an empty line is read successfully and
    // fails the length check later.
    if (!read && line.empty()) throw UsageError("no password on standard input");
    // A line ending in CR LF would otherwise leave the CR in the password.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

}  // namespace

const CommandFlags kAdminPasswordFlags = {{
    {"--catalogue", "FILE|postgresql://USER@HOST:PORT/DB", CheckWith<ReadCatalogueAddress>,
     "the catalogue whose page's password is set (default\n"
     "$XDG_DATA_HOME/prelume/catalogue.db)"},
}};

void AdminPasswordCommand(const std::vector<std::string>& args) {
    const CommandLine line = ReadCommandLine(args, kAdminPasswordFlags);
    if (line.Help()) {
        std::fputs((kHelp + FlagsHelp(kAdminPasswordFlags.flags, 20)).c_str(), stdout);
        return;
    }
    if (!line.Positional().empty())
        throw UsageError("admin-password takes no argument '" + line.Positional().front() + "'");
    const CatalogueAddress address = ReadCatalogueAddress(line.Value("--catalogue").value_or(DefaultCataloguePath()));
    // Only a file can be looked for here; a PostgreSQL address goes on unchecked.
    if (!address.postgres && !std::filesystem::exists(address.target)) {
        throw CatalogueError("no catalogue at " + address.shown +
                             " (start 'prelume-server serve' or run an import first)");
    }

    std::string password;
    if (::isatty(STDIN_FILENO)) {
        // Lives to the end of this block, so it covers both prompts, and the echo returns even
        // when the mismatch below throws.
        const NoEcho quiet;
        password = ReadLine("New password for the shop's page: ");
        if (ReadLine("The same again: ") != password) throw UsageError("the two passwords differ; nothing changed");
    } else {
        password = ReadLine(nullptr);
    }
    if (password.size() < kShortest) {
        throw UsageError("the password needs at least " + std::to_string(kShortest) + " characters; nothing changed");
    }
    WritePasswordHash(address, HashPassword(password));
    password.assign(password.size(), '\0');
    Report("the shop's page takes the new password (its Argon2id hash is kept in " + address.shown + ")");
}

}  // namespace prelume::server
