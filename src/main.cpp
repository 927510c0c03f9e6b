#include <QApplication>
#include <QMainWindow>

#include "app_icon.hpp"
#include "app_info.hpp"
#include "state.hpp"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QMainWindow window;
    tallyloom::apply_application_icon(window);
    window.setWindowTitle(tallyloom::APP_NAME);
    tallyloom::AppState state(std::make_unique<tallyloom::Portfolio>("My Portfolio"));
    window.resize(1200, 760);
    window.show();
    return QApplication::exec();
}
