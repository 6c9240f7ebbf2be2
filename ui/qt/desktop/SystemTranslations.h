#pragma once

class QCoreApplication;
class QLocale;

namespace SystemTranslations {
// Makes Qt's own texts (the file dialog's labels and buttons, the boxes' OK) speak the desktop's language,
// as in every Qt program on it; they stay English where Qt has no translation. The player's own texts are
// not translated.
void install(QCoreApplication& app, const QLocale& locale);
} // namespace SystemTranslations
