// The launcher: hands the process to the application package.
#include "velkor/app.h"

int main(int argc, char **argv) { return velkor::main(argc, argv); }
