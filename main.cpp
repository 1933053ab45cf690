// Vormika's entry point: creates the parts of the program and joins them.
#include <QApplication>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  return 0;
}
