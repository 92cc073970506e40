#include "demo_installation.h"

#include "subscriber_table.h"

#include "setup/installation.h"

#include <cstdio>

#ifndef KORBAL_INSTALL_SOURCE
#define KORBAL_INSTALL_SOURCE ""
#endif

namespace korbal::bench {

namespace fs = std::filesystem;

fs::path demoInstallation(const std::string& name, std::int32_t subscribers, bool fresh)
{
    const fs::path scratch = fs::path(benchFolder()) / name;
    const fs::path root = scratch / "KORBAL";
    const fs::path dossier = setup::dossierFolder(root, setup::DemoDossierFolder);
    if (!fresh && fs::exists(root / "VELMOR.DBF") && fs::exists(dossier / "NOM.NDX"))
        return root;
    // The generator never makes an installation over another one.
    fs::remove_all(scratch);
    std::fprintf(stderr, "making the demo installation of %d subscribers in %s\n", int(subscribers), root.c_str());
    setup::InstallationOptions options;
    options.root = root;
    options.sourceFolder = KORBAL_INSTALL_SOURCE;
    options.demoSubscribers = subscribers;
    setup::createInstallation(options);
    return root;
}

} // namespace korbal::bench
