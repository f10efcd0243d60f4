#pragma once

#include <filesystem>

namespace varnis {

// "logs/relocation.json" names the folder a relocation is copying into while
// it runs, so that a start after a kill knows where its temporary copies lie.
// A side file: its own errors are ignored.
void note_relocation_target(const std::filesystem::path& new_dir);
void clear_relocation_target();

// At start-up: the temporary copies a killed relocation left anywhere below
// the folder it named go, then the record.
void remove_relocation_leftovers();

} // namespace varnis
