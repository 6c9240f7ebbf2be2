// The floor that draws the player's own Chinese text: the cheapest Qt 6 Widgets window with the player's title
// and one label holding every other Chinese caption of the player (menus, buttons, credit), so that it loads the
// same CJK font and shapes the same glyphs. The player is measured against it at start-up and at rest.
#include <QApplication>
#include <QLabel>
#include <QWidget>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("木青播放器V1.1"));
    window.resize(300, 364);
    QLabel label(QStringLiteral("文件 帮助 打开 退出 作者 帮助文件\n播放 停止 托盘图标 删除 清除列表\n木青"), &window);
    label.move(16, 16);
    window.show();
    return app.exec();
}
