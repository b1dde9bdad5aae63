#pragma once

namespace velkor {

// Builds the application, shows the login dialog or the main window, runs the event loop.
int main(int argc, char **argv);

}  // namespace velkor
