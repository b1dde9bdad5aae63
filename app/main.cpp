// The launcher: hands the process to the application package.
#include "velkor/ui/app_controller.h"

int main(int argc, char **argv) { return velkor::main(argc, argv); }
