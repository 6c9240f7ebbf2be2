// One QWidget with a title, nothing else: the cheapest Qt 6 Widgets window.
#include <QApplication>
#include <QWidget>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Qt floor"));
    window.resize(300, 364);
    window.show();
    return app.exec();
}
