// The control layer's promise to the handlers: what the program writes raises no event, what the user
// does raises exactly one.
#include "SliderGeometry.h"
#include "ui/qt/window/OpenFileDialog.h"
#include "ui/qt/window/QtFileDialog.h"
#include "ui/qt/window/QtIntervalTimer.h"
#include "ui/qt/window/QtListBox.h"
#include "ui/qt/window/QtSlider.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QtTest>

#include <cstdlib>
#include <functional>

namespace {

// The centre of a row's rectangle in the viewport's coordinates, which is where the tests below
// send their mouse events (to list.viewport(), not to the list itself).
QPoint itemCentre(QtListBox& list, int row)
{
    return list.visualItemRect(list.item(row)).center();
}

// Chooses file in the open dialog shown next in this process, after inspect has seen the dialog; closes
// whatever else shows.
void chooseInNextDialog(const QString& file, std::function<void(QFileDialog&)> inspect)
{
    // A zero-delay single shot fires only once an event loop runs, so queued just before
    // showAndWait it runs inside the dialog's own modal loop while the dialog is shown. Closing
    // any other modal widget lets showAndWait return instead of hanging the test.
    QTimer::singleShot(0, [file, inspect] {
        QWidget* shown = QApplication::activeModalWidget();
        if (auto* qtDialog = qobject_cast<QFileDialog*>(shown)) {
            inspect(*qtDialog);
            qtDialog->selectFile(file);
            // Accepting after selectFile makes the file the dialog's result, as pressing its open
            // button would.
            static_cast<QDialog*>(qtDialog)->accept();
        } else if (shown) {
            shown->close();
        }
    });
}

// Counts how often a control raises one of its events.
class RaisedCount
{
public:
    // The handler captures this, so the counter must stay at its address and outlive every raise
    // of the event it watches. In each test it is declared after the control it watches.
    explicit RaisedCount(Event<>& event)
    {
        event.connect([this] { ++m_count; });
    }
    int count() const { return m_count; }

private:
    int m_count = 0;
};

} // namespace

// QtTest runs the private slots in the order declared; each slot ending in _data supplies the rows
// for the slot of the same name without it.
class ControlsTest : public QObject
{
    Q_OBJECT
private slots:
    void listProgramWritesRaiseNothing();
    void listUserActionsRaiseOnce_data();
    void listUserActionsRaiseOnce();
    void listSelectionOutsideRange_data();
    void listSelectionOutsideRange();

    void sliderProgramWritesRaiseNothing();
    void sliderUserActionsRaiseOnce_data();
    void sliderUserActionsRaiseOnce();
    void sliderDragSeeksOnceOnRelease();
    void sliderWriteDuringDragKeepsThumb();

    void timerIntervalDrivesTicks();
    void timerRewriteStartsCountAfresh();

    void dialogFilter_data();
    void dialogFilter();
    void dialogChoiceAndCancel();
    void dialogSeveralNamesTyped_data();
    void dialogSeveralNamesTyped();
    void dialogInOwnProcess_data();
    void dialogInOwnProcess();
    void dialogInOwnProcessIsAskedForTheLastFolder();
    void dialogInOwnProcessBlocksInputMeanwhile();
    void dialogProgramMissingShowsItHere();
    void dialogProgramShowsWhatItIsAsked_data();
    void dialogProgramShowsWhatItIsAsked();
};

// None of these program writes may raise selectedByUser, although they change the selection from
// -1 to 1, then to 0, then back to -1 when the items are removed.
void ControlsTest::listProgramWritesRaiseNothing()
{
    QtListBox list;
    list.resize(200, 160);
    list.show();
    RaisedCount spy(list.selectedByUser);
    list.appendItem("1.a.mp3");
    list.appendItem("2.b.mp3");
    QCOMPARE(list.selection(), -1);
    list.selectIndex(1);
    QCOMPARE(list.selection(), 1);
    list.selectIndex(0);
    list.removeAllItems();
    QCOMPARE(list.selection(), -1);
    QCOMPARE(list.itemCount(), 0);
    QCOMPARE(spy.count(), 0);
}

// selectedBefore -1 means nothing selected. selectedAfter -2 means no event may be raised and the
// selection must stay as it was. An action reads "click N [right|middle]", "ctrlclick N",
// "rightdrag A B" or "key down|up|space".
void ControlsTest::listUserActionsRaiseOnce_data()
{
    QTest::addColumn<int>("selectedBefore");
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("selectedAfter");

    QTest::newRow("click an item") << -1 << "click 1" << 1;
    QTest::newRow("click another item") << 0 << "click 2" << 2;
    // Clicking the item already selected still counts as one user choice and raises once. A
    // Ctrl+click, which in a multi-selection list would deselect, keeps the item and also raises
    // once.
    QTest::newRow("click the selected item") << 1 << "click 1" << 1;
    QTest::newRow("ctrl+click the selected item keeps it") << 1 << "ctrlclick 1" << 1;
    QTest::newRow("arrow down") << 0 << "key down" << 1;
    QTest::newRow("arrow up") << 2 << "key up" << 1;
    QTest::newRow("space on the focus frame") << -1 << "key space" << 1;
    // Space on an item that is already selected changes nothing, so nothing is raised.
    QTest::newRow("space on the selected item: no new choice") << 1 << "key space" << -2;
    QTest::newRow("right click another item: nothing") << 0 << "click 2 right" << -2;
    QTest::newRow("right click with nothing selected: nothing") << -1 << "click 2 right" << -2;
    QTest::newRow("middle click another item: nothing") << 0 << "click 2 middle" << -2;
    QTest::newRow("right drag across the items: nothing") << 0 << "rightdrag 1 2" << -2;
}

void ControlsTest::listUserActionsRaiseOnce()
{
    QFETCH(int, selectedBefore);
    QFETCH(QString, action);
    QFETCH(int, selectedAfter);

    QtListBox list;
    list.resize(200, 160);
    for (const char* text : {"1.a.mp3", "2.b.mp3", "3.c.mp3"})
        list.appendItem(text);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    list.selectIndex(selectedBefore);
    // NoUpdate moves only the current row, so row 1 has the focus frame while the selection stays
    // empty. Space in the row above then picks row 1.
    if (selectedBefore < 0) // where Tab leaves the focus frame: on an item, selecting nothing
        list.setCurrentRow(1, QItemSelectionModel::NoUpdate);
    list.setFocus();
    // The spy is attached after the setup, so only the action below is counted.
    RaisedCount spy(list.selectedByUser);

    const QStringList words = action.split(' ');
    if (words[0] == "click") {
        // value(2) gives an empty string when the word is missing, so a plain "click N" is a left
        // click.
        const Qt::MouseButton button = words.value(2) == "right"    ? Qt::RightButton
                                       : words.value(2) == "middle" ? Qt::MiddleButton
                                                                    : Qt::LeftButton;
        QTest::mouseClick(list.viewport(), button, {}, itemCentre(list, words[1].toInt()));
    } else if (words[0] == "rightdrag") {
        const QPoint from = itemCentre(list, words[1].toInt());
        const QPoint to = itemCentre(list, words[2].toInt());
        QTest::mousePress(list.viewport(), Qt::RightButton, {}, from);
        // Built by hand so that the move carries the right button as held (buttons) while no
        // button changes (button), as in a real right-button drag from one item to another.
        QMouseEvent move(QEvent::MouseMove, to, list.viewport()->mapToGlobal(to), Qt::NoButton,
                         Qt::RightButton, Qt::NoModifier);
        QApplication::sendEvent(list.viewport(), &move);
        QTest::mouseRelease(list.viewport(), Qt::RightButton, {}, to);
    } else if (words[0] == "ctrlclick") {
        QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::ControlModifier,
                          itemCentre(list, words[1].toInt()));
    } else {
        // Any key word other than down or up means Space.
        const Qt::Key key = words[1] == "down" ? Qt::Key_Down : words[1] == "up" ? Qt::Key_Up : Qt::Key_Space;
        QTest::keyClick(&list, key);
    }
    // Nothing raised is not enough: the selection must also be unchanged, since a right or middle
    // click could select without raising.
    if (selectedAfter == -2) { // the selection stays: nothing to raise
        QCOMPARE(spy.count(), 0);
        QCOMPARE(list.selection(), selectedBefore);
        return;
    }
    QCOMPARE(spy.count(), 1);
    QCOMPARE(list.selection(), selectedAfter);
}

void ControlsTest::listSelectionOutsideRange_data()
{
    QTest::addColumn<int>("index");
    QTest::newRow("past the end") << 3;
    QTest::newRow("minus one") << -1;
}

// Selecting outside 0..count-1, here 3 of three items or -1, clears the selection instead of
// keeping row 1.
void ControlsTest::listSelectionOutsideRange()
{
    QFETCH(int, index);
    QtListBox list;
    for (const char* text : {"1.a.mp3", "2.b.mp3", "3.c.mp3"})
        list.appendItem(text);
    list.selectIndex(1);
    list.selectIndex(index);
    QCOMPARE(list.selection(), -1);
}

// Program writes are clamped without raising positionChangedByUser. Lowering the maximum from 200
// to 100 pulls 150 down to 100. The minimum position is 1, so writing 0 gives 1, and a maximum of
// 0 is held at 1.
void ControlsTest::sliderProgramWritesRaiseNothing()
{
    QtSlider slider;
    slider.resize(216, 32);
    slider.show();
    RaisedCount spy(slider.positionChangedByUser);
    slider.setMaximumPosition(200);
    slider.setPosition(150);
    QCOMPARE(slider.position(), 150);
    slider.setMaximumPosition(100); // clamps the position: still no event
    QCOMPARE(slider.position(), 100);
    slider.setPosition(0);
    QCOMPARE(slider.position(), 1); // held at the minimum
    slider.setMaximumPosition(0);
    QCOMPARE(slider.maximumPosition(), 1);
    QCOMPARE(spy.count(), 0);
}

// With a maximum of 60, an arrow moves the position by 1 and Page Up by 5. A click beside the
// thumb moves it by the same 5 towards the click, not to the point clicked.
void ControlsTest::sliderUserActionsRaiseOnce_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("expected");

    QTest::newRow("arrow right") << 10 << "right" << 11;
    QTest::newRow("arrow left") << 10 << "left" << 9;
    QTest::newRow("page up key") << 10 << "pageup" << 15;
    QTest::newRow("click right of the thumb") << 10 << "click right" << 15;
    QTest::newRow("click left of the thumb") << 10 << "click left" << 5;
}

void ControlsTest::sliderUserActionsRaiseOnce()
{
    QFETCH(int, start);
    QFETCH(QString, action);
    QFETCH(int, expected);

    QtSlider slider;
    slider.resize(216, 32);
    slider.setMaximumPosition(60);
    slider.setPosition(start);
    slider.show();
    QVERIFY(QTest::qWaitForWindowExposed(&slider));
    slider.setFocus();
    RaisedCount spy(slider.positionChangedByUser);

    if (action == "right")
        QTest::keyClick(&slider, Qt::Key_Right);
    else if (action == "left")
        QTest::keyClick(&slider, Qt::Key_Left);
    else if (action == "pageup")
        QTest::keyClick(&slider, Qt::Key_PageUp);
    else {
        // The clicks land on the handle's row, 2 pixels from either end, so they fall beside the
        // thumb rather than on it.
        const QRect handle = sliderHandleRect(slider);
        const QPoint at = action == "click right" ? QPoint(slider.width() - 3, handle.center().y())
                                                  : QPoint(2, handle.center().y());
        QTest::mouseClick(&slider, Qt::LeftButton, {}, at);
    }
    QCOMPARE(spy.count(), 1);
    QCOMPARE(slider.position(), expected);
}

// While the thumb is dragged, position() must stay at 10 and nothing may be raised. The single
// event comes on release.
void ControlsTest::sliderDragSeeksOnceOnRelease()
{
    QtSlider slider;
    slider.resize(216, 32);
    slider.setMaximumPosition(100);
    slider.setPosition(10);
    slider.show();
    QVERIFY(QTest::qWaitForWindowExposed(&slider));
    RaisedCount spy(slider.positionChangedByUser);

    const QPoint grab = sliderHandleRect(slider).center();
    QTest::mousePress(&slider, Qt::LeftButton, {}, grab);
    for (int dx = 10; dx <= 100; dx += 10)
        QTest::mouseMove(&slider, grab + QPoint(dx, 0));
    QCOMPARE(spy.count(), 0);
    QCOMPARE(slider.position(), 10); // the value follows only on release
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, grab + QPoint(100, 0));
    QCOMPARE(spy.count(), 1);
    // A drag of 100 pixels along a groove of at most 216 pixels covers at least about 45 of the 99
    // steps from 1 to 100. The value therefore ends near 55 or beyond, and the bound of 40 holds
    // whatever the handle's width.
    QVERIFY2(slider.position() > 40, qPrintable(QString::number(slider.position())));
}

// A program write during a drag sets the value (position) but must not move the thumb the user
// holds (sliderPosition). That includes writing the same maximum again. On release the held thumb
// becomes the value, with exactly one event.
void ControlsTest::sliderWriteDuringDragKeepsThumb()
{
    QtSlider slider;
    slider.resize(216, 32);
    slider.setMaximumPosition(100);
    slider.setPosition(10);
    slider.show();
    QVERIFY(QTest::qWaitForWindowExposed(&slider));
    RaisedCount spy(slider.positionChangedByUser);

    const QPoint grab = sliderHandleRect(slider).center();
    QTest::mousePress(&slider, Qt::LeftButton, {}, grab);
    QTest::mouseMove(&slider, grab + QPoint(80, 0));
    const int held = slider.sliderPosition();
    // 80 pixels take the thumb at least about 36 steps past 10.
    QVERIFY(held > 30);
    // A tick arrives while the thumb is held.
    slider.setPosition(11);
    QCOMPARE(slider.position(), 11);
    QCOMPARE(slider.sliderPosition(), held);
    slider.setMaximumPosition(100);
    QCOMPARE(slider.sliderPosition(), held);
    QCOMPARE(spy.count(), 0);
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, grab + QPoint(80, 0));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(slider.position(), held);
}

// An interval of 0 means stopped: no tick may come in 60 ms before the interval is set, or in 80
// ms after it is set back to 0.
void ControlsTest::timerIntervalDrivesTicks()
{
    QtIntervalTimer timer;
    RaisedCount ticks(timer.tick);
    QCOMPARE(timer.interval(), 0);
    QTest::qWait(60);
    QCOMPARE(ticks.count(), 0);

    timer.setInterval(20);
    QCOMPARE(timer.interval(), 20);
    // QTRY polls while processing events, so the 20 ms timer can fire. It fails only if no tick
    // comes within 2 s.
    QTRY_VERIFY_WITH_TIMEOUT(ticks.count() > 0, 2000);

    timer.setInterval(0);
    QCOMPARE(timer.interval(), 0);
    const int stoppedAt = ticks.count();
    QTest::qWait(80);
    QCOMPARE(ticks.count(), stoppedAt);
}

void ControlsTest::timerRewriteStartsCountAfresh()
{
    // A seek rewrites 1000 ms while the timer runs: the next tick must come a whole period after the
    // seek, not when the old count would have ended, 300 ms after it. A busy machine can only make the
    // ticks later, never earlier, so the bound below holds however slow the machine is.
    QtIntervalTimer timer;
    QElapsedTimer clock;
    QList<qint64> tickTimes;
    timer.tick.connect([&] { tickTimes << clock.elapsed(); });
    clock.start();
    timer.setInterval(1000);
    QTest::qWait(700);
    const int before = int(tickTimes.size()); // 0, unless the machine stalled for 300 ms
    const qint64 rewrite = clock.elapsed();
    timer.setInterval(1000);
    QTRY_VERIFY_WITH_TIMEOUT(tickTimes.size() > before, 3000);
    // The rewrite is at about 700 ms. If the old count went on, the first tick after it would come
    // at about 1000 ms, a gap of 300. A fresh count ticks at about 1700 ms, a gap of about 1000.
    // The 950 bound leaves 50 ms, 5% of the period, for a timer that fires slightly early.
    const qint64 gap = tickTimes[before] - rewrite;
    QVERIFY2(gap >= 950, qPrintable(QStringLiteral("first tick %1 ms after the rewrite").arg(gap)));
}

// A filter is a run of description|patterns pairs divided by '|', with patterns divided by ';'.
// Each pair becomes one name filter, "description (patterns divided by spaces)". A description
// that already holds parentheses keeps them.
void ControlsTest::dialogFilter_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("nameFilters");
    QTest::newRow("one pair") << "音频文件(*.mp3)|*.mp3" << QStringList{"音频文件(*.mp3) (*.mp3)"};
    QTest::newRow("two pairs, several patterns")
        << "音频|*.mp3;*.mp2|所有文件|*.*" << QStringList{"音频 (*.mp3 *.mp2)", "所有文件 (*.*)"};
}

// filter() must give back exactly the string that was set. The name filters are read inside the
// dialog's loop, before it is closed so that showAndWait returns.
void ControlsTest::dialogFilter()
{
    QFETCH(QString, filter);
    QFETCH(QStringList, nameFilters);
    QWidget owner;
    QtFileDialog dialog(&owner);
    dialog.setFilter(filter.toStdString());
    QCOMPARE(QString::fromStdString(dialog.filter()), filter);
    QStringList shown;
    QTimer::singleShot(0, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* qtDialog = qobject_cast<QFileDialog*>(modal))
            shown = qtDialog->nameFilters();
        if (modal)
            modal->close();
    });
    dialog.showAndWait();
    QCOMPARE(shown, nameFilters);
}

void ControlsTest::dialogChoiceAndCancel()
{
    // The chosen file is created empty, so the dialog is selecting a file that exists.
    QTemporaryDir dir;
    const QString chosen = dir.filePath("歌 1.mp3");
    QFile(chosen).open(QIODevice::WriteOnly);

    QWidget owner;
    QtFileDialog dialog(&owner);
    dialog.setFilter("音频文件(*.mp3)|*.mp3");
    QWidget* parent = nullptr;
    bool modal = false;
    chooseInNextDialog(chosen, [&](QFileDialog& shown) {
        parent = shown.parentWidget();
        modal = shown.isModal();
    });
    dialog.showAndWait();
    QCOMPARE(parent, &owner);
    QVERIFY(modal);
    // fileName() is the full path the dialog chose.
    QCOMPARE(QString::fromStdString(dialog.fileName()), chosen);

    // The next showing opens where the user chose last; cancelling it chooses nothing.
    QString openedIn;
    QTimer::singleShot(0, [&] {
        QWidget* shown = QApplication::activeModalWidget();
        if (auto* qtDialog = qobject_cast<QFileDialog*>(shown))
            openedIn = QDir(qtDialog->directory()).canonicalPath();
        if (shown)
            shown->close();
    });
    dialog.showAndWait();
    QCOMPARE(openedIn, QDir(dir.path()).canonicalPath());
    QVERIFY(dialog.fileName().empty());
    // Nothing of the dialog may stay as a child of the owner after showAndWait returns, whether it
    // was accepted or cancelled.
    QVERIFY(!owner.findChild<QFileDialog*>()); // nothing of the dialog stays behind
}

void ControlsTest::dialogSeveralNamesTyped_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("chosen");
    QTest::newRow("several quoted names, in the order typed")
        << QStringLiteral("\"歌 2.mp3\" \"a.mp3\" \"歌 1.mp3\"")
        << QStringList{"歌 2.mp3", "a.mp3", "歌 1.mp3"};
    // Without quotes, the whole text is one name, spaces included.
    QTest::newRow("one name with a space, unquoted, as before") << QStringLiteral("歌 1.mp3")
                                                                  << QStringList{"歌 1.mp3"};
}

void ControlsTest::dialogSeveralNamesTyped()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, chosen);
    QTemporaryDir dir;
    for (const QString& name : {"a.mp3", "歌 1.mp3", "歌 2.mp3"})
        QFile(dir.filePath(name)).open(QIODevice::WriteOnly);
    QWidget owner;
    QtFileDialog dialog(&owner);
    dialog.setFilter("音频文件(*.mp3)|*.mp3");
    // The lambda types into the file name field of Qt's own widget dialog, found by its object
    // name. If accept leaves the dialog open because it rejected the text, reject closes it, so
    // the test fails on the comparison instead of hanging.
    QTimer::singleShot(0, [&] {
        auto* shown = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!shown)
            return;
        shown->setDirectory(dir.path());
        if (auto* field = shown->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            field->setText(typed);
        static_cast<QDialog*>(shown)->accept();
        if (shown->isVisible())
            shown->reject();
    });
    dialog.showAndWait();
    std::vector<std::string> expected;
    for (const QString& name : chosen)
        expected.push_back(QFile::encodeName(dir.filePath(name)).toStdString());
    QCOMPARE(dialog.fileNames(), expected);
}

namespace {

// A stand-in for the player's program in its dialog role: a shell script that writes its arguments to
// <script>.args, one a line, and then does what body says.
QString dialogProgram(const QTemporaryDir& dir, const QByteArray& body)
{
    const QString path = dir.filePath(QStringLiteral("dialog.sh"));
    QFile script(path);
    script.open(QIODevice::WriteOnly);
    // The script records its arguments one per line in <script>.args and the MUQING_PLAYER_ROLE
    // variable in <script>.role, then runs body. What body prints on standard output is the
    // answer.
    script.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\nprintf '%s' \"$MUQING_PLAYER_ROLE\" > "
                 "\"$0.role\"\n" + body + "\n");
    script.close();
    // Owner-only permissions, with the execute bit set so the script can be run as a program.
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

QStringList argumentsGiven(const QString& program)
{
    QFile file(program + QStringLiteral(".args"));
    file.open(QIODevice::ReadOnly);
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    // Drops the empty string after the last newline. With no arguments at all, printf still writes
    // one empty line, so the list then holds a single empty string.
    lines.removeLast();
    return lines;
}

} // namespace

void ControlsTest::dialogInOwnProcess_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("chosen"); // DIR stands for the test's folder; NUL divides several names
    // printf turns \377 into the byte 0xFF and \n into a newline. Names therefore pass as raw
    // bytes, and only NUL divides one name from the next.
    QTest::newRow("a name byte for byte: Chinese, a space, a newline, a byte that is not UTF-8")
        << QByteArray("printf 'DIR/歌 \\377\\n1.mp3'") << QByteArray("DIR/歌 \xff\n1.mp3");
    QTest::newRow("several names divided by NUL, in their order")
        << QByteArray("printf 'DIR/b.mp3\\000DIR/歌.mp3\\000DIR/a.mp3'")
        << QByteArray("DIR/b.mp3\0DIR/歌.mp3\0DIR/a.mp3", 31);
    // No output with exit status 0 is a cancel. A nonzero exit status or a crash discards whatever
    // was printed, so fileNames() is empty in all three rows.
    QTest::newRow("cancelled") << QByteArray("exit 0") << QByteArray();
    QTest::newRow("failed") << QByteArray("printf 'DIR/a.mp3'; exit 3") << QByteArray();
    QTest::newRow("crashed") << QByteArray("printf 'DIR/a.mp3'; kill -SEGV $$") << QByteArray();
}

void ControlsTest::dialogInOwnProcess()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, chosen);
    QTemporaryDir dir;
    const QByteArray folder = QFile::encodeName(dir.path());
    QWidget owner;
    QtFileDialog dialog(&owner);
    dialog.setFilter("音频文件(*.mp3)|*.mp3");
    // replace changes body in place, writing the real folder into the script. showInProcessOf
    // makes showAndWait run that program instead of showing a dialog in this process.
    dialog.showInProcessOf(dialogProgram(dir, body.replace("DIR", folder)));
    dialog.showAndWait();
    QByteArrayList names;
    for (const std::string& name : dialog.fileNames())
        names << QByteArray::fromStdString(name);
    // Joining with NUL gives the same form as the expected column, and an empty array when nothing
    // was chosen.
    QCOMPARE(names.join('\0'), chosen.replace("DIR", folder));
    QVERIFY(!owner.findChild<QFileDialog*>());
}

void ControlsTest::dialogInOwnProcessIsAskedForTheLastFolder()
{
    QTemporaryDir dir;
    QWidget owner;
    owner.setGeometry(100, 80, 316, 380);
    QtFileDialog dialog(&owner);
    dialog.setFilter("音频|*.mp3;*.mp2|所有文件|*.*");
    // $5 is the last folder. Only when it is empty does the script print $0.d/歌.mp3 as its choice;
    // given a folder, it prints nothing, which is a cancel.
    const QString program = dialogProgram(dir, "[ -n \"$5\" ] || printf '%s' \"$0.d/歌.mp3\"");
    QDir(dir.path()).mkdir(QStringLiteral("dialog.sh.d"));
    dialog.showInProcessOf(program);

    dialog.showAndWait();
    const QStringList first = argumentsGiven(program);
    // The first showing knows no last folder, so it passes an empty one, together with the owner's
    // geometry and frame geometry and the converted name filters.
    QCOMPARE(first, OpenFileDialog::programArguments(0, owner.geometry(), owner.frameGeometry(),
                                                     {"音频 (*.mp3 *.mp2)", "所有文件 (*.*)"}, QString()));
    // The role is the environment's: the same arguments on a command line of the user's are file names.
    QVERIFY(!OpenFileDialog::isProgramRun(QStringList{"muqing-player"} + first));
    QFile role(program + QStringLiteral(".role"));
    QVERIFY(role.open(QIODevice::ReadOnly));
    const QByteArray roleValue = role.readAll();
    QCOMPARE(roleValue, OpenFileDialog::programEnvironment().value("MUQING_PLAYER_ROLE").toUtf8());
    // With the role variable set as the program's environment sets it, the same command line is
    // recognised as a run in the dialog role.
    qputenv("MUQING_PLAYER_ROLE", roleValue);
    QVERIFY(OpenFileDialog::isProgramRun(QStringList{"muqing-player"} + first));
    // Unset again so the rows and tests after this one do not inherit the role.
    qunsetenv("MUQING_PLAYER_ROLE");
    QCOMPARE(QString::fromStdString(dialog.fileName()), program + QStringLiteral(".d/歌.mp3"));

    // The next showing opens where the user chose last (the script chooses nothing when given a folder).
    dialog.showAndWait();
    // The fifth argument (index 4) is now the folder of the file chosen before.
    QCOMPARE(argumentsGiven(program).value(4), program + QStringLiteral(".d"));
    QVERIFY(dialog.fileName().empty());
}

// The program sleeps for 1 s. At 300 ms a click and a Space on the owner's button must count
// nothing, while the 50 ms timer must still tick at least 5 times in that second. After the
// program ends, the same click and Space count 2.
void ControlsTest::dialogInOwnProcessBlocksInputMeanwhile()
{
    QTemporaryDir dir;
    QWidget owner;
    auto* button = new QPushButton(QStringLiteral("删除"), &owner);
    button->resize(80, 30);
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));
    int clicks = 0;
    connect(button, &QPushButton::clicked, [&] { ++clicks; });
    int ticks = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(50);

    QtFileDialog dialog(&owner);
    dialog.showInProcessOf(dialogProgram(dir, "sleep 1"));
    int clicksMeanwhile = -1;
    QTimer::singleShot(300, [&] {
        QTest::mouseClick(button, Qt::LeftButton);
        button->setFocus();
        QTest::keyClick(button, Qt::Key_Space);
        clicksMeanwhile = clicks;
    });
    dialog.showAndWait();
    QCOMPARE(clicksMeanwhile, 0);
    QVERIFY2(ticks >= 5, "timers go on while the dialog shows");

    QTest::mouseClick(button, Qt::LeftButton);
    QTest::keyClick(button, Qt::Key_Space);
    QCOMPARE(clicks, 2);
}

// If the program cannot be started, the dialog is shown in this process instead, and the choice
// made there is the result.
void ControlsTest::dialogProgramMissingShowsItHere()
{
    QTemporaryDir dir;
    const QString chosen = dir.filePath("a.mp3");
    QFile(chosen).open(QIODevice::WriteOnly);
    QWidget owner;
    QtFileDialog dialog(&owner);
    dialog.setFilter("音频文件(*.mp3)|*.mp3");
    dialog.showInProcessOf(dir.filePath("no-such-program"));
    bool shownHere = false;
    chooseInNextDialog(chosen, [&](QFileDialog&) { shownHere = true; });
    dialog.showAndWait();
    QVERIFY(shownHere);
    QCOMPARE(QString::fromStdString(dialog.fileName()), chosen);
}

void ControlsTest::dialogProgramShowsWhatItIsAsked_data()
{
    QTest::addColumn<QPoint>("frameCorner");
    QTest::addColumn<bool>("centred");
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // 159 and 210 are half of the 318x421 frame, so this window is centred on the screen and the
    // dialog should be centred over it. Near the bottom right corner, centring would leave the
    // screen, so the dialog need only stay on it.
    QTest::newRow("over the middle of the screen") << screen.center() - QPoint(159, 210) << true;
    QTest::newRow("at the screen's bottom right corner: kept on the screen")
        << screen.bottomRight() - QPoint(100, 100) << false;
}

void ControlsTest::dialogProgramShowsWhatItIsAsked()
{
    QFETCH(QPoint, frameCorner);
    QFETCH(bool, centred);
    QTemporaryDir dir;
    const QRect frame(frameCorner, QSize(318, 421));
    // The window's area inside its frame: 1 pixel at the sides and bottom, 20 at the top.
    const QRect area = frame.adjusted(1, 20, -1, -1);
    const QStringList filters{"音频文件(*.mp3) (*.mp3)"};
    QString openedIn;
    QStringList shownFilters;
    QRect placed;
    QTimer::singleShot(0, [&] {
        QWidget* shown = QApplication::activeModalWidget();
        if (auto* qtDialog = qobject_cast<QFileDialog*>(shown)) {
            openedIn = QDir(qtDialog->directory()).canonicalPath();
            shownFilters = qtDialog->nameFilters();
            placed = qtDialog->geometry();
        }
        if (shown)
            shown->close();
    });
    qputenv("MUQING_PLAYER_ROLE", OpenFileDialog::programEnvironment().value("MUQING_PLAYER_ROLE").toUtf8());
    // This side of the protocol runs in the test's own process, with the role variable set as the
    // program would find it. The lambda closes the dialog, which is a cancel, and the exit code
    // must still be 0.
    const int exitCode = OpenFileDialog::runAsProgram(
        QStringList{"muqing-player"} + OpenFileDialog::programArguments(0, area, frame, filters, dir.path()));
    qunsetenv("MUQING_PLAYER_ROLE");
    QCOMPARE(exitCode, 0);
    QCOMPARE(openedIn, QDir(dir.path()).canonicalPath());
    QCOMPARE(shownFilters, filters);
    // With a frame like the window's; the offscreen platform shifts a window by its own 2-pixel frame.
    const QRect placedFrame = placed.adjusted(-1, -20, 1, 1);
    const QPoint offset = placedFrame.center() - frame.center();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry().adjusted(-3, -3, 3, 3);
    // Centred means within 3 pixels of the window's centre. Otherwise the whole frame must lie on
    // the screen, grown by 3 pixels on each side.
    QVERIFY2(centred ? std::abs(offset.x()) <= 3 && std::abs(offset.y()) <= 3 : screen.contains(placedFrame),
             qPrintable(QStringLiteral("dialog frame at %1,%2 %3x%4, the window's centre at %5,%6")
                            .arg(placedFrame.x()).arg(placedFrame.y()).arg(placedFrame.width())
                            .arg(placedFrame.height()).arg(frame.center().x()).arg(frame.center().y())));
}

// Creates the QApplication and runs every test slot of ControlsTest.
QTEST_MAIN(ControlsTest)
#include "tst_controls.moc"
