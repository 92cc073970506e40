#pragma once

class QTranslator;

namespace korbal::ui {

//! Loads Qt's own French texts (standard buttons, file, print and font
//! dialogs) from Qt's translations folder into `translator` and installs it
//! in the application. False, with nothing installed, when the translation
//! file is not there (Debian: qt6-translations-l10n): those texts then stay
//! in English and the program goes on.
bool installQtTranslations(QTranslator& translator);

} // namespace korbal::ui
