// Program entry: a placeholder main window until the shell is in place.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle("Treebrace");
    window.resize(800, 600);
    window.show();
    return app.exec();
}
