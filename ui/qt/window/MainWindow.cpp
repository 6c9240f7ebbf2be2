#include "ui/qt/window/MainWindow.h"

#include "app/AuthorCredit.h"
#include "ui/qt/desktop/QtTrayIcon.h"
#include "ui/qt/window/BackgroundArea.h"
#include "ui/qt/window/CreditLabel.h"
#include "ui/qt/window/DesktopStyle.h"
#include "ui/qt/window/IcoFile.h"
#include "ui/qt/window/QtFileDialog.h"
#include "ui/qt/window/QtIntervalTimer.h"
#include "ui/qt/window/QtListBox.h"
#include "ui/qt/window/QtSlider.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QResource>
#include <QScreen>
#include <QWindow>

// The artwork is compiled into the static library; its registration must be asked for by name, once.
static void initAssets()
{
    static const bool registered = [] {
        Q_INIT_RESOURCE(assets);
        return true;
    }();
    (void)registered;
}

namespace {

const QString IconFile = QStringLiteral(":/assets/muqing.ico");

// Only the picture's top-left corner ever shows, as large as the window: the build cuts that corner out of
// the JPEG and keeps its pixels uncompressed in the program, so that the window draws them from where they
// lie, with no decoder to load and no copy to make.
QImage backgroundPicture()
{
    const QResource pixels(QStringLiteral(":/assets/background.rgb"));
    const qsizetype lineBytes = qsizetype(MainWindow::OuterWidth) * 3;
    if (!pixels.isValid() || pixels.compressionAlgorithm() != QResource::NoCompression ||
        pixels.size() != lineBytes * MainWindow::OuterHeight)
        return {};
    return QImage(pixels.data(), MainWindow::OuterWidth, MainWindow::OuterHeight, lineBytes,
                  QImage::Format_RGB888);
}

QString fromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

QPushButton* makeButton(QWidget* area, const char* name, const QString& caption, QRect rect)
{
    auto* button = new QPushButton(caption, area);
    button->setObjectName(QString::fromUtf8(name));
    button->setGeometry(rect);
    button->setAutoDefault(false);
    button->setDefault(false);
    button->setFocusPolicy(Qt::StrongFocus);
    return button;
}

} // namespace

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                              Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                              Qt::WindowCloseButtonHint)
{
    initAssets();
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(QStringLiteral("木青播放器V1.1"));
    setWindowIcon(programIcon());

    createMenus();
    auto* area = new BackgroundArea(backgroundPicture(), this);
    area->setObjectName(QStringLiteral("clientArea"));
    setCentralWidget(area);
    createControls(area);

    m_fileDialog = new QtFileDialog(this);
    m_fileDialog->setObjectName(QStringLiteral("通用对话框1"));
    m_progressTimer = new QtIntervalTimer(this);
    m_progressTimer->setObjectName(QStringLiteral("时钟1"));
    m_trayIcon = new QtTrayIcon(this);

    fitOuterSize();
    centreOnScreen();
}

void MainWindow::createMenus()
{
    QMenu* fileMenu = menuBar()->addMenu(QStringLiteral("文件"));
    m_openAction = fileMenu->addAction(QStringLiteral("打开"), this, [this] { openMenuPicked.raise(); });
    m_exitAction = fileMenu->addAction(QStringLiteral("退出"), this, [this] { exitMenuPicked.raise(); });
    QMenu* helpMenu = menuBar()->addMenu(QStringLiteral("帮助"));
    m_authorAction = helpMenu->addAction(QStringLiteral("作者"), this, [this] { authorMenuPicked.raise(); });
    m_helpAction = helpMenu->addAction(QStringLiteral("帮助文件"), this, [this] { helpMenuPicked.raise(); });
}

void MainWindow::createControls(QWidget* area)
{
    // Created in Tab order: along each row of buttons, then the slider, the list and the list's buttons.
    m_openButton = makeButton(area, "按钮3", QStringLiteral("打开"), {40, 16, 53, 32});
    m_exitButton = makeButton(area, "按钮1", QStringLiteral("退出"), {136, 16, 53, 32});
    m_trayButton = makeButton(area, "按钮5", QStringLiteral("托盘图标"), {232, 32, 48, 40});
    m_playButton = makeButton(area, "按钮2", QStringLiteral("播放"), {40, 56, 53, 32});
    m_stopButton = makeButton(area, "按钮4", QStringLiteral("停止"), {136, 56, 53, 32});

    m_positionSlider = new QtSlider(area);
    m_positionSlider->setObjectName(QStringLiteral("滑块条1"));
    m_positionSlider->setGeometry(16, 96, 216, 32);
    m_positionSlider->setFocusPolicy(Qt::StrongFocus);
    m_positionSlider->setAccessibleName(QStringLiteral("播放进度（秒）"));

    m_playlistBox = new QtListBox(area);
    m_playlistBox->setObjectName(QStringLiteral("列表框1"));
    m_playlistBox->setGeometry(24, 144, 208, 168);
    m_playlistBox->setFocusPolicy(Qt::StrongFocus);
    m_playlistBox->setAccessibleName(QStringLiteral("播放列表"));

    m_deleteButton = makeButton(area, "按钮6", QStringLiteral("删除"), {240, 176, 56, 32});
    m_clearButton = makeButton(area, "按钮7", QStringLiteral("清除列表"), {240, 246, 56, 40});

    const QString nickname = fromUtf8(AuthorCredit::nickname);
    const QString contactNumber = fromUtf8(AuthorCredit::contactNumber);
    m_creditLabel = new CreditLabel(nickname + QLatin1Char('\n') + contactNumber, area);
    m_creditLabel->setObjectName(QStringLiteral("标签1"));
    m_creditLabel->setGeometry(176, 322, 120, 17);
    m_creditLabel->setFocusPolicy(Qt::NoFocus);
    m_creditLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The label is shorter than its two lines: the tooltip and the accessible name give the whole credit.
    m_creditLabel->setToolTip(m_creditLabel->text());
    m_creditLabel->setAccessibleName(nickname + QLatin1Char(' ') + contactNumber);

    const std::pair<QPushButton*, Event<>*> clicks[] = {
        {m_exitButton, &exitButtonClicked},   {m_playButton, &playButtonClicked},
        {m_openButton, &openButtonClicked},   {m_stopButton, &stopButtonClicked},
        {m_trayButton, &trayButtonClicked},   {m_deleteButton, &deleteButtonClicked},
        {m_clearButton, &clearButtonClicked},
    };
    for (const auto& [button, clicked] : clicks)
        connect(button, &QPushButton::clicked, this, [clicked] { clicked->raise(); });
}

void MainWindow::switchOnVisualStyle()
{
    DesktopStyle::switchOn();
}

QIcon MainWindow::programIcon()
{
    initAssets();
    // Read where it lies in the program, without a copy.
    const QResource icon(IconFile);
    return IcoFile::toIcon(
        QByteArray::fromRawData(reinterpret_cast<const char*>(icon.data()), qsizetype(icon.size())));
}

std::vector<unsigned char> MainWindow::iconData() const
{
    QFile file(IconFile);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    return {bytes.begin(), bytes.end()};
}

void MainWindow::postToWindowThread(std::function<void()> task)
{
    // A queued call: an event posted to the window, which Qt drops should the window go first.
    QMetaObject::invokeMethod(this, std::move(task), Qt::QueuedConnection);
}

void MainWindow::setWindowShown(bool shown)
{
    if (!shown) {
        hide();
        return;
    }
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
}

void MainWindow::setOuterSize(int width, int height)
{
    m_outerSize = QSize(width, height);
    fitOuterSize();
}

void MainWindow::fitOuterSize()
{
    // Qt sizes the client area; the frame the window manager adds is known only once it has framed us.
    const QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    // While the window is unmapped, hidden into the tray, its frame is unknown again (Qt reports no margins
    // until the window manager has framed it anew). Keep the size that fitted the frame: growing the client
    // area to the outer size here races the window manager's re-framing on the next show and leaves the
    // window too large, or at the screen's top-left corner with its title bar off the screen.
    if (frame.isNull() && m_placed)
        return;
    const QSize client(m_outerSize.width() - frame.left() - frame.right(),
                       m_outerSize.height() - frame.top() - frame.bottom());
    if (size() != client || minimumSize() != client || maximumSize() != client)
        setFixedSize(client);
}

void MainWindow::centreOnScreen()
{
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    move(available.x() + (available.width() - m_outerSize.width()) / 2,
         available.y() + (available.height() - m_outerSize.height()) / 2);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    QMainWindow::closeEvent(event);
    // The close box and 退出 alike end the message loop; hidden in the tray the window does not.
    QCoreApplication::quit();
}

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    fitOuterSize();
}

void MainWindow::moveEvent(QMoveEvent* event)
{
    QMainWindow::moveEvent(event);
    fitOuterSize();
    if (!m_placed && windowHandle() && !windowHandle()->frameMargins().isNull()) {
        // The first framed move: the frame may have shifted us, so centre the finished frame once.
        m_placed = true;
        centreOnScreen();
    }
}
