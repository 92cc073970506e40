/*
 * Loads qtbase_fr from the folder QLibraryInfo gives for translations, and installs the translator
 * only after the load succeeds.
 */
#include "ui/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace korbal::ui {

bool installQtTranslations(QTranslator& translator)
{
    if (!translator.load(QStringLiteral("qtbase_fr"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    return QCoreApplication::installTranslator(&translator);
}

} // namespace korbal::ui
