#pragma once

#include "FakeMediaPlayer.h"
#include "app/PlayerApp.h"
#include "platform/FileDialog.h"
#include "platform/IntervalTimer.h"
#include "platform/ListBox.h"
#include "platform/Slider.h"
#include "playlist/PlaylistStore.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <memory>

// The whole player on the offscreen platform with a recording media player, driven through its widgets.
struct PlayerFixture
{
    QTemporaryDir musicDir;
    PlaylistStore store;
    FakeMediaPlayer media;
    std::unique_ptr<PlayerApp> app = std::make_unique<PlayerApp>(store, media);

    PlayerFixture()
    {
        app->window().show();
        if (!QTest::qWaitForWindowExposed(&app->window()))
            qWarning("window not exposed");
    }

    MainWindow& window() { return app->window(); }
    ListBox& list() { return *window().playlistBox(); }
    Slider& slider() { return *window().positionSlider(); }
    IntervalTimer& timer() { return *window().progressTimer(); }

    // Creates an (empty) file under the fixture's music folder and returns its full path.
    QString file(const QString& relativePath)
    {
        const QString path = musicDir.filePath(relativePath);
        QDir().mkpath(QFileInfo(path).path());
        QFile(path).open(QIODevice::WriteOnly);
        return path;
    }

    // Clicks "打开" and answers the dialog as a user would, typing path and pressing Enter;
    // an empty path cancels it.
    void addThroughDialog(const QString& path)
    {
        answerDialog(path);
        QTest::mouseClick(window().openButton(), Qt::LeftButton);
    }

    // Answers the next showing of the open dialog: types path and presses Enter, or cancels when
    // path is empty.
    static void answerDialog(const QString& path)
    {
        QTimer::singleShot(0, [path] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            if (path.isEmpty()) {
                QTest::keyClick(dialog, Qt::Key_Escape);
                return;
            }
            auto* nameEdit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            nameEdit->setText(path); // as pasted: typing would open the completer's popup
            QTest::keyClick(nameEdit, Qt::Key_Return);
            if (dialog->isVisible()) // the dialog refused the name: fail loudly rather than hang
                static_cast<QDialog*>(dialog)->reject();
        });
    }

    void clickItem(int row)
    {
        QTest::mouseClick(list().viewport(), Qt::LeftButton, {},
                          list().visualItemRect(list().item(row)).center());
    }

    QStringList listTexts()
    {
        QStringList texts;
        for (int i = 0; i < list().itemCount(); ++i)
            texts << list().item(i)->text();
        return texts;
    }

    // The store and the list agree: both arrays and the list hold N, the counter is N, and item i
    // shows entry i + 1's name.
    bool invariantsHold()
    {
        const int n = store.entryCount();
        if (store.trackFolders().size() != n || list().itemCount() != n || store.trackCounter() != n)
            return false;
        for (int i = 0; i < n; ++i) {
            const QString text = list().item(i)->text();
            const QString number = QString::number(i + 1);
            if (text != number + "." + store.trackNames()[i] && text != number + ". " + store.trackNames()[i])
                return false;
        }
        return true;
    }
};
