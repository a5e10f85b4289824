// The entry point of a program built on the class library: its global application object
// does the rest.
#include "platform/afx/WinApp.h"

int main(int argc, char** argv) { return AfxWinMain(argc, argv); }
