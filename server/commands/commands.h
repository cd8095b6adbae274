// The commands of prelume-server. Each takes the arguments after its name and
// throws a ServerError when it cannot do its work; main prints it and gives
// the exit code: 0 done, 1 failed, 2 wrong usage.
#pragma once

#include "server/commands/command_flags.h"

#include <string>
#include <vector>

namespace prelume::server {

struct ImportReport;

// The flags of each command, declared next to it.
extern const CommandFlags kServeFlags;
extern const CommandFlags kImportFlags;
extern const CommandFlags kExportFlags;
extern const CommandFlags kSyncFlags;
extern const CommandFlags kBackupFlags;
extern const CommandFlags kConfigFlags;
extern const CommandFlags kAdminPasswordFlags;

void ServeCommand(const std::vector<std::string>& args);
void ImportCommand(const std::vector<std::string>& args);
void ExportCommand(const std::vector<std::string>& args);
void SyncCommand(const std::vector<std::string>& args);
void BackupCommand(const std::vector<std::string>& args);
void ConfigCommand(const std::vector<std::string>& args);
void AdminPasswordCommand(const std::vector<std::string>& args);

// What a command tells its user on standard error: "prelume-server: <message>",
// then each of `details` on a line of its own, indented.
void Report(const std::string& message, const std::vector<std::string>& details = {});
// The end of a load: `done` ("imported 12 products into ..."), then what the
// load changed or left out on its way (texts put in their safe form, columns
// it does not know).
void ReportLoad(const std::string& done, const ImportReport& report);

}  // namespace prelume::server
