#pragma once
// Where this run's lists are: the layout of the running program, over the state folder of the
// machine hive; an installed program's lists folder is seeded from the shipped lists first.
#include <filesystem>

#include "platform/program_layout.h"
#include "platform/registry.h"

namespace korvane::app {

// Each problem met while seeding is one line on standard error; the core then reports what
// it cannot read or write as it always does.
platform::ProgramLayout PrepareProgramFiles(const std::filesystem::path& programFile,
                                            const platform::Registry& registry);

}  // namespace korvane::app
