/*
 * Installs Qt's qtbase translation for the locale, read from Qt's translations folder, into the
 * application.
 */
#include "ui/qt/desktop/SystemTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

void SystemTranslations::install(QCoreApplication& app, const QLocale& locale)
{
    auto* translator = new QTranslator(&app);
    // Without a file for this locale the translator is freed, not left with the application.
    if (translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
    else
        delete translator;
}
