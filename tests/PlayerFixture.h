#pragma once

#include "app/PlayerApp.h"
#include "core/FakeMediaPlayer.h"
#include "playlist/PlaylistStore.h"
#include "ui/qt/window/MainWindow.h"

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
    std::unique_ptr<MainWindow> mainWindow = std::make_unique<MainWindow>();
    std::unique_ptr<PlayerApp> app = std::make_unique<PlayerApp>(*mainWindow, store, media);

    PlayerFixture()
    {
        mainWindow->show();
        if (!QTest::qWaitForWindowExposed(mainWindow.get()))
            qWarning("window not exposed");
    }
    ~PlayerFixture()
    {
        app.reset();
        mainWindow.reset();
    }

    MainWindow& window() { return *mainWindow; }
    QtListBox& list() { return window().playlistBox(); }
    QtSlider& slider() { return window().positionSlider(); }
    QtIntervalTimer& timer() { return window().progressTimer(); }

    // The media player's calls so far, taken.
    QStringList takeCalls()
    {
        QStringList calls;
        for (const std::string& call : media.takeCalls())
            calls << QString::fromStdString(call);
        return calls;
    }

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
    // path is empty. Whatever goes wrong, the dialog is closed before the failure is reported: a test
    // left waiting in a modal dialog would hang instead of failing.
    static void answerDialog(const QString& path)
    {
        QTimer::singleShot(0, [path] {
            QWidget* modal = QApplication::activeModalWidget();
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            auto* nameEdit = dialog ? dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
            if (!path.isEmpty() && nameEdit) {
                nameEdit->setText(path); // as pasted: typing would open the completer's popup
                QTest::keyClick(nameEdit, Qt::Key_Return);
            } else if (dialog) {
                QTest::keyClick(dialog, Qt::Key_Escape);
            }
            QString problem;
            if (!dialog)
                problem = QStringLiteral("no open dialog was showing");
            else if (!path.isEmpty() && !nameEdit)
                problem = QStringLiteral("the dialog has no file name field");
            else if (dialog->isVisible())
                problem = QStringLiteral("the dialog did not take ") + path;
            if (modal && modal->isVisible())
                modal->close();
            if (!problem.isEmpty())
                QFAIL(qPrintable(problem));
        });
    }

    void clickItem(int row, Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mouseClick(list().viewport(), button, {},
                          list().visualItemRect(list().item(row)).center());
    }

    QStringList listTexts()
    {
        QStringList texts;
        for (int i = 0; i < list().itemCount(); ++i)
            texts << list().item(i)->text();
        return texts;
    }
};
