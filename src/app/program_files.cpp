/*
 * Works out the run's layout from the program file and the machine hive's folder; seeding problems
 * are only printed and never stop the start.
 */
#include "app/program_files.h"

#include <cstdio>

namespace korvane::app {

platform::ProgramLayout PrepareProgramFiles(const std::filesystem::path& programFile,
                                            const platform::Registry& registry) {
    const platform::ProgramLayout layout = platform::LayoutOf(
        programFile, registry.HiveFile(platform::Hive::LocalMachine).parent_path());
    for (const std::string& problem : platform::SeedLists(layout))
        std::fprintf(stderr, "korvane: %s\n", problem.c_str());
    return layout;
}

}  // namespace korvane::app
