#pragma once

#include <functional>
#include <string_view>

namespace korbal::shell {

//! What the dossier services tell the operator. The selection window routes
//! it to the application's dialog service; tests record it.
class DossierMessages {
public:
    virtual ~DossierMessages() = default;
    //! An information box with an OK button; returns when it is closed.
    virtual void Inform(std::string_view text) = 0;
    //! An error box with the engine's own message (a shared table that does
    //! not open).
    virtual void ShowError(std::string_view text) = 0;
};

//! Progress of the long work of an opening: `done` of `total` steps, the
//! step named in French for a progress indication.
using DossierProgress = std::function<void(std::string_view step, int done, int total)>;

} // namespace korbal::shell
