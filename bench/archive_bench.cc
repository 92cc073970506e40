// Times the dossier archive of the backup window on a dossier folder.
//
//   archive_bench DOSSIER_FOLDER OUTPUT_FOLDER [LEVEL...]     (default level 2)
//
// For each deflate level: the archive is made in OUTPUT_FOLDER as the backup
// window makes it (tables under their locks, written beside then renamed),
// and the elapsed time, the dossier's size, the archive's size and their
// ratio are printed. Peak memory: run it under /usr/bin/time -v (see
// bench/archive_dossier.sh). Not part of the tests.
#include "backup/dossier_archive.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: archive_bench DOSSIER_FOLDER OUTPUT_FOLDER [LEVEL...]\n");
        return 2;
    }
    const fs::path dossier = argv[1];
    const fs::path output = argv[2];
    std::vector<int> levels;
    for (int i = 3; i < argc; ++i)
        levels.push_back(std::atoi(argv[i]));
    if (levels.empty())
        levels.push_back(korbal::backup::DefaultLevel);

    std::uintmax_t dossierBytes = 0;
    for (const auto& item : fs::recursive_directory_iterator(dossier))
        if (item.is_regular_file())
            dossierBytes += item.file_size();
    fs::create_directories(output);
    for (int level : levels) {
        const fs::path archive = output / ("archive-" + std::to_string(level) + ".zip");
        int steps = 0;
        const auto start = std::chrono::steady_clock::now();
        try {
            korbal::backup::archiveDossier(dossier, archive, [&](std::uint64_t, std::uint64_t) { ++steps; }, level);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "archive_bench: %s\n", e.what());
            return 1;
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const auto archiveBytes = fs::file_size(archive);
        std::printf("level %d: %.2f s, dossier %.1f MB, archive %.1f MB, ratio %.3f, %.0f MB/s, %d progress calls\n",
                    level, seconds, double(dossierBytes) / 1e6, double(archiveBytes) / 1e6,
                    double(archiveBytes) / double(dossierBytes), double(dossierBytes) / 1e6 / seconds, steps);
        std::fflush(stdout);
    }
    return 0;
}
