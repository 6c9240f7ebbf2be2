// Qt's own words (the open dialog, the boxes' button) in the desktop's language, the player's own as they are.
#include "app/PlayerApp.h"
#include "core/FakeMediaPlayer.h"
#include "playlist/PlaylistStore.h"
#include "ui/qt/desktop/SystemTranslations.h"
#include "ui/qt/window/MainWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTranslator>
#include <QtTest>

namespace {

// A button's text without its mnemonic: "取消(&C)" and "&Cancel" read "取消(C)" and "Cancel".
QString plain(QString text)
{
    return text.remove(QLatin1Char('&'));
}

} // namespace

class TranslationsTest : public QObject
{
    Q_OBJECT
private slots:
    // Every QTranslator that is a child of the application is removed and deleted, so the next
    // data row starts with no words from the previous locale; translators not parented to qApp
    // would not be found here.
    void cleanup()
    {
        for (QTranslator* translator : qApp->findChildren<QTranslator*>()) {
            QCoreApplication::removeTranslator(translator);
            delete translator;
        }
    }
    void qtWords_data();
    void qtWords();
};

void TranslationsTest::qtWords_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("ok");
    QTest::addColumn<QString>("cancel");
    QTest::newRow("Chinese") << "zh_CN" << "确定" << "取消";
    QTest::newRow("English") << "en_US" << "OK" << "Cancel";
    // "tlh" stands for a locale Qt ships no translation for, so the untranslated English text has
    // to come through unchanged.
    QTest::newRow("a language Qt has no words for: English") << "tlh" << "OK" << "Cancel";
}

void TranslationsTest::qtWords()
{
    QFETCH(QString, locale);
    QFETCH(QString, ok);
    QFETCH(QString, cancel);
    // Installed before the window and its dialogs are built, so Qt's own strings are looked up
    // through the new translators.
    SystemTranslations::install(*qApp, QLocale(locale));

    PlaylistStore store;
    FakeMediaPlayer media;
    MainWindow window;
    PlayerApp app(window, store, media);
    window.show();

    QString boxButton;
    // trigger() below blocks in the box's own event loop, so this zero-delay timer runs while the
    // box is open; closing it lets trigger() return before any check runs.
    QTimer::singleShot(0, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        // Only a message box with exactly one button is read; anything else leaves boxButton
        // empty, and the check below fails showing it.
        if (auto* box = qobject_cast<QMessageBox*>(modal); box && box->buttons().size() == 1)
            boxButton = plain(box->buttons().first()->text());
        if (modal)
            modal->close();
    });
    window.helpAction()->trigger();
    // Compared by prefix because a translated label may carry the mnemonic after the word, as
    // "确定(O)".
    QVERIFY2(boxButton.startsWith(ok), qPrintable(boxButton));

    QStringList dialogButtons;
    QTimer::singleShot(0, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal) {
            // Every button box inside the open dialog is searched, since the file dialog's buttons
            // sit in a child QDialogButtonBox and not on the dialog itself.
            for (QDialogButtonBox* buttons : modal->findChildren<QDialogButtonBox*>()) {
                for (QAbstractButton* button : buttons->buttons())
                    dialogButtons << plain(button->text());
            }
            modal->close();
        }
    });
    QTest::mouseClick(window.openButton(), Qt::LeftButton);
    QVERIFY2(std::any_of(dialogButtons.begin(), dialogButtons.end(),
                         [&](const QString& text) { return text.startsWith(cancel); }),
             qPrintable(dialogButtons.join(QLatin1Char(','))));

    // The player's own words stay exactly as they are.
    QCOMPARE(window.windowTitle(), QStringLiteral("木青播放器V1.1"));
    QCOMPARE(window.openButton()->text(), QStringLiteral("打开"));
    QCOMPARE(window.menuBar()->actions().first()->text(), QStringLiteral("文件"));
    // The filter string reaches the dialog exactly as written, untranslated.
    QCOMPARE(window.fileDialog().filter(), "音频文件(*.mp3)|*.mp3");
}

QTEST_MAIN(TranslationsTest)
#include "tst_translations.moc"
