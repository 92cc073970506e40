#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace korbal::bench {

//! An installation folder with a demo dossier of `subscribers` made by the
//! installation generator in the benchmarks' folder, under `name`. A fresh
//! one replaces any earlier one; otherwise one already made is reused.
//! Returns the installation folder (the program's C:\KORBAL).
std::filesystem::path demoInstallation(const std::string& name, std::int32_t subscribers, bool fresh);

} // namespace korbal::bench
