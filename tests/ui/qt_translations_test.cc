// Qt's own texts (standard buttons, common dialogs) come in French once the
// program has installed Qt's translations.
#include "ui/translations.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTranslator>

#include <gtest/gtest.h>

namespace korbal::ui {
namespace {

TEST(QtTranslationsTest, StandardButtonsAreFrench)
{
    struct Case {
        QDialogButtonBox::StandardButton button;
        const char* english;
        const char* french;
    };
    const Case cases[] = {
        {QDialogButtonBox::Cancel, "Cancel", "Annuler"},
        {QDialogButtonBox::Save, "Save", "Enregistrer"},
        {QDialogButtonBox::Close, "Close", "Fermer"},
    };
    auto texts = [&] {
        QDialogButtonBox box(QDialogButtonBox::Cancel | QDialogButtonBox::Save | QDialogButtonBox::Close);
        QStringList t;
        for (const Case& c : cases)
            t << box.button(c.button)->text().remove(QLatin1Char('&'));
        return t;
    };
    for (int i = 0; const Case& c : cases)
        ASSERT_EQ(texts()[i++].toStdString(), c.english) << "without the translation";

    QTranslator translator;
    ASSERT_TRUE(installQtTranslations(translator)) << "Qt's French texts (Debian: qt6-translations-l10n)";
    const QStringList translated = texts();
    QCoreApplication::removeTranslator(&translator);
    for (int i = 0; const Case& c : cases)
        EXPECT_EQ(translated[i++].toStdString(), c.french);
}

} // namespace
} // namespace korbal::ui
