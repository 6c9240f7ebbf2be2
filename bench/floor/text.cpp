// The floor with one label of Chinese text: what drawing text alone adds (the CJK font, its shaping) to the
// cheapest Qt 6 Widgets window. Informative only; the goals are against the floor without text (main.cpp).
#include <QApplication>
#include <QLabel>
#include <QWidget>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Qt floor"));
    window.resize(300, 364);
    QLabel label(QStringLiteral("木青播放器"), &window);
    label.move(16, 16);
    window.show();
    return app.exec();
}
